// The Firmware Recovery window over a window of its own, through the real driver client against
// the stand-in with the desktop model named "Alpha" on its recovery firmware, the application
// delegate double and the mock cloud's firmware catalogue: the explainer, the flag that holds the
// update sheet back, the two buttons that end it (the one starting the update check), the more
// information button without a link, and nothing at all when the window is not a sheet.
#include "ShellFixture.h"

#include "platform/bundle/Bundle.h"
#include "support/MockEnvironments.h"
#include "support/NoDisconnects.h"
#include "ui/dialogs/views/DFUModeController.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/WindowController.h"
#include "update/UpdateError.h"
#include "support/LayoutFaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dialogs_test {

using quiven::DFUModeController;

namespace {

// The driver client's user interface as the update check reports to it.
class UpdateReports : public quiven::test::NoDisconnects {
public:
    void passwordEntryNeeded(quiven::StoragePasswordState, const std::string&, const std::string&, bool,
                             PasswordCompletion completion) override
    {
        completion(quiven::ModalResponse::cancel, std::nullopt, false);
    }
    void faultsReported(const std::string&, const std::optional<quiven::FaultDictionary>&) override {}
    void updatesAvailable(const std::vector<quiven::UpdateProduct>&, const std::shared_ptr<quiven::DriverClient>&) override
    {
        std::lock_guard l(m);
        ++reports;
    }
    void updateCheckFailed(bool notify, const quiven::UpdateError&) override
    {
        std::lock_guard l(m);
        ++reports;
        failedNotify = notify;
    }

    int count()
    {
        std::lock_guard l(m);
        return reports;
    }

    std::mutex m;
    int reports = 0;
    std::optional<bool> failedNotify;
};

class FirmwareRecovery : public shell_test::ShellFixture {
protected:
    nlohmann::json scenarioFor() const override
    {
        return DriverClientFixture::scenario([](nlohmann::json& s) {
            s["devices"][0]["name"] = "Alpha";
            s["devices"][0]["slot"] = 0;
        });
    }
    void SetUp() override
    {
        ShellFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Without the address of the support article: its text here is no link. A folder of the
        // test's own, since tests run side by side.
        resources = quiven::test::temporaryFolder("qv-recovery-resources");
        std::ofstream(std::filesystem::path(resources) / "Localizable.json")
            << R"({"QUIVEN_URL_SUPPORT_DFU": "not a link"})";
        platform::bundle::BundleInfo bundle = platform::bundle::main();
        bundle.resourceDirectory = resources;
        platform::bundle::installMain(bundle);

        reports = std::make_shared<UpdateReports>();
        client->setUiDelegate(reports);
        ASSERT_TRUE(waitUntil([&] { return client->getDeviceDFUState(kDorvex).value_or(false) && client->getHWConfForDevice(kDorvex); }));
        parent = std::make_unique<QWidget>();
        parent->resize(640, 420);
        parent->show();
        delegate->dfuWindowOpen = false;
    }
    void TearDown() override
    {
        // An update check still running reports to nobody; wait for its report first.
        if (checking) {
            EXPECT_TRUE(waitUntil([&] { return reports->count() > 0; }));
        }
        settleMain();
        for (auto& d : dialogs)
            delete d;
        dialogs.clear();
        parent.reset();
        client->setUiDelegate({});
        ShellFixture::TearDown();
        if (!resources.empty())
            std::filesystem::remove_all(resources);
    }

    // The window made for the device, begun as a sheet on the parent when asked.
    DFUModeController* make(bool asSheet)
    {
        quiven::WindowController* wc = DFUModeController::makeWindowController(kDorvex, client);
        EXPECT_TRUE(wc);
        if (!wc)
            return nullptr;
        QDialog* dialog = wc->window();
        wc->setParent(dialog);
        dialogs.push_back(dialog);
        auto* dfu = dynamic_cast<DFUModeController*>(wc->contentViewController());
        if (asSheet)
            quiven::kit::beginSheet(parent.get(), dialog, [code = code](int response) { code->store(response); });
        else
            dfu->loadViewIfNeeded();
        QCoreApplication::processEvents();
        return dfu;
    }

    std::string resources;
    std::shared_ptr<UpdateReports> reports;
    std::unique_ptr<QWidget> parent;
    std::vector<QPointer<QDialog>> dialogs;
    std::shared_ptr<std::atomic<int>> code = std::make_shared<std::atomic<int>>(-1);
    bool checking = false;
};

}  // namespace

TEST_F(FirmwareRecovery, TheExplainerNamesTheDeviceAndTheFlagHoldsUntilLater)
{
    DFUModeController* dfu = make(true);
    ASSERT_TRUE(dfu);
    EXPECT_TRUE(delegate->dfuWindowOpen);
    EXPECT_EQ(dfu->fguid, kDorvex);
    EXPECT_EQ(dfu->dfuExplainer->text(), "Device “Alpha” is in Firmware Recovery mode.");
    std::filesystem::path dir = std::filesystem::path(QUIVEN_UI_SHOTS) / "dialogs";
    std::filesystem::create_directories(dir);
    quiven::test::checkLayout(*dfu->window(), "firmware-recovery");
    ASSERT_TRUE(dfu->window()->grab().toImage().save(QString::fromStdString((dir / "firmware-recovery.png").string())));

    // More information without a link opens nothing and keeps the sheet.
    dfu->moreInfoButtonClicked();
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(code->load(), -1);
    EXPECT_TRUE(delegate->dfuWindowOpen);

    dfu->updateLaterButtonClicked();
    EXPECT_EQ(code->load(), 0);
    EXPECT_FALSE(delegate->dfuWindowOpen);
    settleMain();
    EXPECT_TRUE(requests("/firmware/v1/").empty());
    EXPECT_EQ(reports->count(), 0);
}

TEST_F(FirmwareRecovery, UpdateNowStartsTheCheckWithoutNotificationsAndEnds)
{
    DFUModeController* dfu = make(true);
    ASSERT_TRUE(dfu);
    ASSERT_TRUE(delegate->dfuWindowOpen);
    dfu->updateNowButtonClicked();
    checking = true;
    EXPECT_EQ(code->load(), 1);
    EXPECT_FALSE(delegate->dfuWindowOpen);
    // The check reaches the catalogue and reports to the user interface.
    ASSERT_TRUE(waitUntil([&] { return reports->count() > 0; }));
    EXPECT_FALSE(requests("/firmware/v1/").empty());
    std::lock_guard l(reports->m);
    if (reports->failedNotify) {
        EXPECT_FALSE(*reports->failedNotify);
    }
}

TEST_F(FirmwareRecovery, NotShownAsASheetNeitherButtonDoesAnything)
{
    DFUModeController* dfu = make(false);
    ASSERT_TRUE(dfu);
    ASSERT_TRUE(delegate->dfuWindowOpen);
    dfu->updateLaterButtonClicked();
    dfu->updateNowButtonClicked();
    EXPECT_TRUE(delegate->dfuWindowOpen);
    settleMain();
    EXPECT_TRUE(requests("/firmware/v1/").empty());
    EXPECT_EQ(reports->count(), 0);

    // With the flag cleared by someone else, it stays cleared too.
    delegate->dfuWindowOpen = false;
    dfu->updateLaterButtonClicked();
    EXPECT_FALSE(delegate->dfuWindowOpen);
}

}  // namespace dialogs_test
