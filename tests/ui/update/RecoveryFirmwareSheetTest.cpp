// The recovery-firmware backup and restore sheet offscreen, through the real driver client against
// the in-process stand-in (the update window's fixture): its clock (progress, job-log poll, delayed close, time bound) is a
// manual one the test moves, the device's job clock is ticked by the test, alerts are answered
// by a recording presenter and addresses opened by a recording opener. Pictures go to the
// build's ui-shots/update/.
#include "UpdateSheetFixture.h"

#include "driverclient/DriverClient.h"
#include "json/Json.h"
#include "alert/UserAlert.h"
#include "logpages/LogJob.h"
#include "platform/dispatch/TimeSource.h"
#include "platform/oslog/OSLog.h"
#include "platform/workspace/Workspace.h"
#include "support/AnsweringAlertPresenter.h"
#include "support/ProcessEventsUntil.h"
#include "support/UiShots.h"
#include "security/links/HelpLinkConstants.h"
#include "ui/kit/AlertDialog.h"
#include "ui/kit/DarkPalette.h"
#include "ui/kit/Sheets.h"
#include "ui/update/DFUBackupRestoreController.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using quiven::DFUBackupRestoreController;

constexpr const char* kRecoveryVersion = "quiven-dorvex-1-0.9-1+R";

class RecoveryFirmwareSheet : public update_sheet_test::UpdateSheetFixture {
protected:
    static void SetUpTestSuite()
    {
        UpdateSheetFixture::SetUpTestSuite();
        DFUBackupRestoreController::registerScene();
    }

    // An older recovery firmware, and a backup that failed long ago: only the job the sheet
    // starts counts.
    json testScenario() const override
    {
        return scenario([](json& s) {
            for (auto& d : s["devices"])
                if (d["platform"] == "quiven-dorvex") {
                    d["recovery"] = {{"version", kRecoveryVersion}, {"fr", "0.9.0"}};
                    d["jobs"].push_back({{"jobid", 3}, {"name", "backup-dfu"}, {"state", "JS_FINI"}, {"stat", 5},
                                         {"start", 1714557900}, {"done", 1714558000}});
                }
        });
    }

    void SetUp() override
    {
        time = std::make_shared<platform::dispatch::ManualTimeSource>();
        DFUBackupRestoreController::setTimeSource(time);
        platform::workspace::Workspace::shared().setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        UpdateSheetFixture::SetUp();
        ASSERT_TRUE(waitUntil([&] { return client->getJobsForDevice(kDorvex).has_value(); }));
        parent = std::make_unique<QWidget>();
        parent->resize(640, 420);
        parent->show();
    }

    void TearDown() override
    {
        if (window) {
            if (sheet() && sheet()->isRunning())
                // A job start still on its way has to come back before the client goes.
                waitUntil([&] { return !sheet() || sheet()->pollTimer || !alerts->shown.empty(); });
            quiven::kit::endSheet(window, 0);
            delete window.data();
        }
        parent.reset();
        UpdateSheetFixture::TearDown();
        platform::workspace::Workspace::shared().setOpener(nullptr);
        DFUBackupRestoreController::setTimeSource(nullptr);
    }

    bool deviceUp(const std::string& fguid) const
    {
        const auto running = client->connectedDevices();
        return client->getFWInfoForDevice(fguid).has_value() &&
               std::find(running.begin(), running.end(), fguid) != running.end();
    }

    // Makes the sheet for the device and shows it over the test's window.
    DFUBackupRestoreController* open(const std::string& fguid = kDorvex)
    {
        QDialog* made = DFUBackupRestoreController::makeSheetWindow(fguid, client);
        EXPECT_TRUE(made);
        if (!made)
            return nullptr;
        window = made;
        quiven::kit::beginSheet(parent.get(), made, [this](int code) { ended.push_back(code); });
        QCoreApplication::processEvents();
        return sheet();
    }
    DFUBackupRestoreController* sheet() const
    {
        return window ? window->findChild<DFUBackupRestoreController*>() : nullptr;
    }

    // Moves the sheet's clock on and waits for the poll that falls due, when one should.
    void advance(std::chrono::nanoseconds by, bool polls)
    {
        const int before = sheet()->pollsRun();
        time->advance(by);
        if (polls)
            ASSERT_TRUE(waitUntil([&] { return !sheet() || sheet()->pollsRun() > before; }));
        else
            settle();
    }

    // The job the sheet started: the only one of the kind with an id above the seeded ones.
    std::optional<json> startedJob(const std::string& name) const
    {
        const json jobs = harness->jobs(kDorvex);
        for (const auto& [id, j] : jobs.items())
            if (j.value("name", "") == name && j.value("jobid", 0) > 3)
                return j;
        return std::nullopt;
    }
    // Clicks the action and waits until the device has the job and the sheet polls.
    void startAndWaitForPoll()
    {
        ASSERT_TRUE(sheet()->actionButton->isEnabled());
        sheet()->actionButton->click();
        ASSERT_TRUE(waitUntil([&] { return sheet()->pollTimer != nullptr; }));
    }
    // Runs the device's jobs to their end and waits until the client has read the job log.
    void runJobsToEnd(const std::string& name)
    {
        harness->tickJobs(100);
        harness->tickJobs(20000);
        ASSERT_TRUE(waitUntil([&] {
            auto log = client->getJobsForDevice(kDorvex);
            if (!log)
                return false;
            for (const auto& j : log->jobs)
                if (j.second.name && std::string(quiven::rawValue(*j.second.name)) == name && j.second.jobid > 3 &&
                    j.second.done)
                    return true;
            return false;
        }));
    }
    // Restarts the device into the slot and waits for the client to see it back.
    void boot(int slot)
    {
        ASSERT_TRUE(harness->control({{"op", "firmware.boot"}, {"device", kDorvex}, {"slot", slot}}).contains("result"));
        ASSERT_TRUE(waitUntil([&] { return !deviceUp(kDorvex); }));
        harness->returnRestarted(kDorvex);
        ASSERT_TRUE(waitUntil([&] {
            return deviceUp(kDorvex) && client->getDeviceDFUState(kDorvex) == std::optional<bool>(slot == 0);
        }));
    }
    void injectJob(json extra)
    {
        json request = {{"op", "inject"}, {"type", "job"}, {"device", kDorvex}};
        request.update(extra);
        ASSERT_TRUE(harness->control(request).contains("result"));
    }
    void shoot(const std::string& name) { quiven::test::saveUiShot(*window, "update", name); }

    std::shared_ptr<platform::dispatch::ManualTimeSource> time;
    std::vector<std::string> opened;
    std::unique_ptr<QWidget> parent;
    std::vector<int> ended;
};

TEST_F(RecoveryFirmwareSheet, TheBackupTextsNameTheDeviceAndItsRunningVersion)
{
    DFUBackupRestoreController* s = open();
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->dfuBoot);
    EXPECT_EQ(s->dfuTitle->text(), "Update Recovery Firmware");
    const std::string version = device()["version"];
    EXPECT_EQ(s->dfuSubtitle->text().toStdString(),
              "Recovery firmware for device “Dorvex” will be updated to version\n" + version);
    EXPECT_EQ(s->actionButton->text(), "Update");
    EXPECT_TRUE(s->progressBar->isHidden());
    for (QPushButton* b : {s->actionButton, s->cancelButton, s->infoButton})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    shoot("recovery-backup");

    // Cancel ends the sheet with 0 and starts nothing.
    s->cancelButton->click();
    EXPECT_EQ(ended, std::vector<int>{0});
    EXPECT_FALSE(startedJob("backup-dfu"));
}

TEST_F(RecoveryFirmwareSheet, FirmwareInformationWithoutVersionOrSlotShowsUnknownInBackupMode)
{
    // The page as the device gives it, without the version and without the slot.
    auto fwinfo = client->getFWInfoForDevice(kDorvex);
    ASSERT_TRUE(fwinfo && fwinfo->qvn);
    json page = json::parse(quiven::json::encodeValue(*fwinfo).dump());
    page["qvn"].erase("version");
    page["qvn"].erase("slot");
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "page"}, {"device", kDorvex}, {"lid", 0xC2},
                                {"text", page.dump()}, {"reads", 1000}})
                  .value("result", -1),
              0);
    for (int i = 0; i < 20; ++i) {
        auto after = client->getFWInfoForDevice(kDorvex);
        if (after && after->qvn && !after->qvn->version)
            break;
        auto done = std::make_shared<bool>(false);
        client->refresh(kDorvex, false, false, [done](std::optional<quiven::LocalizedError>) {
            platform::dispatch::Queue::main().async([done] { *done = true; });
        });
        ASSERT_TRUE(waitUntil([&] { return *done; }));
    }
    ASSERT_FALSE(client->getFWInfoForDevice(kDorvex)->qvn->version);
    ASSERT_FALSE(client->getDeviceDFUState(kDorvex));

    DFUBackupRestoreController* s = open();
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->dfuBoot);
    EXPECT_EQ(s->dfuTitle->text(), "Update Recovery Firmware");
    EXPECT_EQ(s->dfuSubtitle->text().toStdString(),
              "Recovery firmware for device “Dorvex” will be updated to version\nunknown");
}

TEST_F(RecoveryFirmwareSheet, ABackupPollsFromFiveSecondsAfterItsStartAndEndsWithOneASecondLater)
{
    DFUBackupRestoreController* s = open();
    ASSERT_TRUE(s);
    const std::string running = device()["version"];
    ASSERT_EQ(device()["recovery"]["version"], kRecoveryVersion);
    ASSERT_NO_FATAL_FAILURE(startAndWaitForPoll());
    EXPECT_FALSE(s->actionButton->isEnabled());
    EXPECT_FALSE(s->cancelButton->isEnabled());
    EXPECT_TRUE(s->infoButton->isEnabled());
    EXPECT_FALSE(s->progressBar->isHidden());
    ASSERT_TRUE(startedJob("backup-dfu"));

    // The job ends at once; the first look at the log is 5 seconds after the start.
    ASSERT_NO_FATAL_FAILURE(runJobsToEnd("backup-dfu"));
    ASSERT_NO_FATAL_FAILURE(advance(4900ms, false));
    EXPECT_EQ(s->pollsRun(), 0);
    EXPECT_LT(s->progressBar->value(), s->progressBar->maximum());
    EXPECT_TRUE(ended.empty());
    ASSERT_NO_FATAL_FAILURE(advance(100ms, true));
    ASSERT_TRUE(waitUntil([&] { return s->progressBar->value() == s->progressBar->maximum(); }));
    EXPECT_TRUE(ended.empty());
    EXPECT_TRUE(alerts->shown.empty());

    // Closed with 1 one second later, the recovery firmware now the running version.
    ASSERT_NO_FATAL_FAILURE(advance(900ms, false));
    EXPECT_TRUE(ended.empty());
    time->advance(100ms);
    ASSERT_TRUE(waitUntil([&] { return !ended.empty(); }));
    EXPECT_EQ(ended, std::vector<int>{1});
    EXPECT_EQ(device()["recovery"]["version"], running);
    EXPECT_TRUE(s->pollTimer == nullptr);
}

TEST_F(RecoveryFirmwareSheet, ARestoreBringsTheDeviceBackOnSlotOneWithTheRecoveryVersion)
{
    ASSERT_NO_FATAL_FAILURE(boot(0));
    DFUBackupRestoreController* s = open();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->dfuBoot);
    EXPECT_EQ(s->dfuTitle->text(), "Restore Device Firmware");
    const std::string shown = client->getFWInfoForDevice(kDorvex)->qvn->version.value_or("");
    EXPECT_EQ(s->dfuSubtitle->text().toStdString(), "Firmware for device “Dorvex” will be restored to version\n" + shown);
    EXPECT_EQ(s->actionButton->text(), "Restore");
    shoot("recovery-restore");

    ASSERT_NO_FATAL_FAILURE(startAndWaitForPoll());
    ASSERT_TRUE(startedJob("restore-dfu"));
    // At its end the device restarts and comes back on its normal firmware. (Whether the client
    // read the finished job before the device went depends on timing, so the end is looked for
    // once the device is back.)
    harness->tickJobs(100);
    harness->tickJobs(20000);
    ASSERT_TRUE(waitUntil([&] { return !deviceUp(kDorvex); }));
    harness->returnRestarted(kDorvex);
    ASSERT_NO_FATAL_FAILURE(runJobsToEnd("restore-dfu"));
    ASSERT_TRUE(waitUntil([&] { return client->getDeviceDFUState(kDorvex) == std::optional<bool>(false); }));
    EXPECT_TRUE(s->isRunning());
    ASSERT_NO_FATAL_FAILURE(advance(5s, true));
    time->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return !ended.empty(); }));
    EXPECT_EQ(ended, std::vector<int>{1});
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_EQ(device()["slot"], 1);
    EXPECT_EQ(device()["version"], kRecoveryVersion);
}

TEST_F(RecoveryFirmwareSheet, AFailingJobShowsTheAlertOnceAndItsButtonEndsTheSheetWithZero)
{
    platform::oslog::ScopedCapture capture;
    ASSERT_NO_FATAL_FAILURE(injectJob({{"name", "backup-dfu"}, {"stat", 5}}));
    DFUBackupRestoreController* s = open();
    ASSERT_TRUE(s);
    ASSERT_NO_FATAL_FAILURE(startAndWaitForPoll());
    ASSERT_NO_FATAL_FAILURE(runJobsToEnd("backup-dfu"));
    std::optional<int> barWhenAsked;
    alerts->duringRun = [&](const quiven::Alert& alert) {
        barWhenAsked = s->progressBar->value();
        // The sheet with its alert over it, as the user sees them.
        quiven::test::checkLayout(*window, "recovery-failed");
        QImage picture = window->grab().toImage();
        quiven::kit::AlertDialog dialog(alert);
        dialog.resize(dialog.sizeHint());
        dialog.show();
        QCoreApplication::processEvents();
        quiven::test::checkLayout(dialog, "recovery-failed");
        const QImage over = dialog.grab().toImage();
        QImage both(std::max(picture.width(), over.width()), picture.height() + over.height() + 12,
                    QImage::Format_ARGB32);
        both.fill(QColor(24, 24, 26));
        QPainter painter(&both);
        painter.drawImage(0, 0, picture);
        painter.drawImage((both.width() - over.width()) / 2, picture.height() + 12, over);
        painter.end();
        ASSERT_TRUE(both.save(QString::fromStdString((quiven::test::uiShotsFolder("update") / "recovery-failed.png").string())));
    };
    ASSERT_NO_FATAL_FAILURE(advance(5s, true));
    ASSERT_EQ(alerts->shown.size(), 1u);
    const quiven::Alert& alert = alerts->shown[0];
    EXPECT_EQ(alert.style, quiven::AlertStyle::critical);
    EXPECT_EQ(alert.messageText, "Failed to update recovery firmware for device “Dorvex”: The operation failed.");
    EXPECT_EQ(alert.informativeText, "Contact quiven Support for assistance.");
    ASSERT_EQ(alert.buttons.size(), 1u);
    EXPECT_EQ(alert.buttons[0].title, "Cancel");
    EXPECT_EQ(barWhenAsked, s->progressBar->maximum());
    EXPECT_EQ(ended, std::vector<int>{0});
    EXPECT_EQ(device()["recovery"]["version"], kRecoveryVersion);
    bool logged = false;
    for (const auto& r : capture.records())
        logged = logged || r.message.find("backup dfu failed: The operation failed.") != std::string::npos;
    EXPECT_TRUE(logged);
    // Nothing polls or alerts after the end.
    time->advance(30s);
    settle();
    EXPECT_EQ(alerts->shown.size(), 1u);
}

TEST_F(RecoveryFirmwareSheet, ARefusedStartShowsTheDevicesErrorAndStartsNoTimer)
{
    // The sheet was made for the backup; the device has since restarted into its recovery
    // firmware, which refuses a backup.
    DFUBackupRestoreController* s = open();
    ASSERT_TRUE(s);
    ASSERT_NO_FATAL_FAILURE(boot(0));
    s->actionButton->click();
    ASSERT_TRUE(waitUntil([&] { return !alerts->shown.empty(); }));
    // The device's own answer to the same request, as the driver client describes it.
    std::optional<std::string> refusal;
    client->startJobOnDevice(kDorvex, quiven::JobName::backupDFU, [&](std::optional<quiven::LocalizedError> e) {
        platform::dispatch::Queue::main().async([&, e] { refusal = e ? e->localizedDescription() : ""; });
    });
    ASSERT_TRUE(waitUntil([&] { return refusal.has_value(); }));
    ASSERT_FALSE(refusal->empty());
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].messageText, "Failed to update recovery firmware for device “Dorvex”: " + *refusal);
    EXPECT_EQ(ended, std::vector<int>{0});
    EXPECT_TRUE(s->pollTimer == nullptr);
    EXPECT_LT(s->progressBar->value(), s->progressBar->maximum());
}

TEST_F(RecoveryFirmwareSheet, AJobOfAnotherDeviceOrNoneIsRefusedByTheDriverClient)
{
    // A GUID the driver client does not know: its error, no timer.
    DFUBackupRestoreController* s = open(kUnknown);
    ASSERT_TRUE(s);
    EXPECT_NE(s->dfuSubtitle->text().toStdString().find("to version\nunknown"), std::string::npos);
    s->actionButton->click();
    ASSERT_TRUE(waitUntil([&] { return !alerts->shown.empty(); }));
    const std::string prefix = "Failed to update recovery firmware for device “";
    EXPECT_EQ(alerts->shown[0].messageText.rfind(prefix, 0), 0u) << alerts->shown[0].messageText;
    EXPECT_EQ(alerts->shown[0].messageText.find("The operation failed."), std::string::npos);
    EXPECT_EQ(ended, std::vector<int>{0});
    EXPECT_TRUE(s->pollTimer == nullptr);
}

// A job the device never lists, and a device that goes away, keep the sheet waiting until the
// bound (600 seconds by default) ends it with the job error.
TEST_F(RecoveryFirmwareSheet, ALostJobOrAMissingDeviceWaitsUntilTheBound)
{
    ASSERT_EQ(DFUBackupRestoreController::jobTimeLimit(), 600s);
    for (const std::string row : {"lost", "unplugged"}) {
        SCOPED_TRACE(row);
        alerts->shown.clear();
        ended.clear();
        if (row == "lost") {
            ASSERT_NO_FATAL_FAILURE(injectJob({{"name", "backup-dfu"}, {"lost", true}}));
        }
        DFUBackupRestoreController* s = open();
        ASSERT_TRUE(s);
        ASSERT_NO_FATAL_FAILURE(startAndWaitForPoll());
        if (row == "unplugged") {
            ASSERT_TRUE(startedJob("backup-dfu"));
            harness->control({{"op", "unplug"}, {"device", kDorvex}});
            ASSERT_TRUE(waitUntil([&] { return !client->getJobsForDevice(kDorvex).has_value(); }));
        } else {
            EXPECT_FALSE(startedJob("backup-dfu"));
        }
        harness->tickJobs(100);
        harness->tickJobs(20000);
        ASSERT_NO_FATAL_FAILURE(advance(5s, true));
        ASSERT_NO_FATAL_FAILURE(advance(55s, true));
        EXPECT_TRUE(s->isRunning());
        if (row == "lost")
            shoot("recovery-running");
        // Escape and closing the window do nothing while it runs.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &escape);
        window->close();
        EXPECT_TRUE(window->isVisible());
        ASSERT_NO_FATAL_FAILURE(advance(535s, true));
        EXPECT_TRUE(alerts->shown.empty());
        EXPECT_TRUE(ended.empty());
        ASSERT_NO_FATAL_FAILURE(advance(5s, true));
        ASSERT_EQ(alerts->shown.size(), 1u);
        EXPECT_EQ(alerts->shown[0].messageText,
                  "Failed to update recovery firmware for device “Dorvex”: The operation failed.");
        EXPECT_EQ(ended, std::vector<int>{0});
        delete window.data();
        if (row == "unplugged") {
            harness->control({{"op", "plug"}, {"device", kDorvex}});
            ASSERT_TRUE(waitUntil([&] { return deviceUp(kDorvex); }));
        }
    }
}

TEST_F(RecoveryFirmwareSheet, CancelIsImpossibleWhileAJobRunsAndInfoOpensTheHelpPage)
{
    DFUBackupRestoreController* s = open();
    ASSERT_TRUE(s);
    s->infoButton->click();
    ASSERT_NO_FATAL_FAILURE(startAndWaitForPoll());
    EXPECT_FALSE(s->cancelButton->isEnabled());
    s->cancelButtonClicked();  // what a click would do, were the button enabled: nothing while running
    s->infoButton->click();
    const auto& url = quiven::SUPPORT_DFU_URL();
    ASSERT_TRUE(url && url->isValid());
    EXPECT_EQ(opened, (std::vector<std::string>(2, url->toString(QUrl::FullyEncoded).toStdString())));
    EXPECT_TRUE(window->isVisible());
    ASSERT_NO_FATAL_FAILURE(runJobsToEnd("backup-dfu"));
    ASSERT_NO_FATAL_FAILURE(advance(5s, true));
    time->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return !ended.empty(); }));
    EXPECT_EQ(ended, std::vector<int>{1});
}

}  // namespace
