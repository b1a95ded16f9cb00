// The firmware step against the mock cloud's catalogue and the stand-in's factory-new devices: no
// update ends the step, an update starts by itself and its stages show, the failures and their
// buttons per model, Retry after a failed update checks again, a second appearance starts
// nothing; the log lines; and its pictures.
#include "SetupScreensFixture.h"

#include "foundation/logs/AppFolders.h"
#include "support/MockEnvironments.h"
#include "onboarding/pages/UpdateFirmwareModel.h"
#include "platform/oslog/OSLog.h"
#include "ui/onboarding/OnboardingErrorRow.h"
#include "ui/onboarding/OnboardingUpdateFirmwareView.h"
#include "update/UpdateProduct.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using nlohmann::json;
using quiven::OnboardingManagerError;
using quiven::UpdateFirmwareModel;
using Step = quiven::OnboardingStep::StepType;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// A test works either on a bare model from makeModel() or on a whole OnboardingView, whose page
// brings its own model. In the second case the member model stays null, and whatever waits on it
// is skipped. SetUp has already queued the Dorvex device and made the firmware step current, so a
// test publishes images or injects failures first and starts the check afterwards.
class FirmwareStep : public SetupScreens {
protected:
    static void SetUpTestSuite()
    {
        // The folder is created once for the suite and put in the environment before the base
        // set-up runs, so that anything started there already sees it. The last argument of setenv
        // replaces a value that is already set.
        static const std::string support = quiven::test::temporaryFolder("qv-onboarding-firmware-step");
        setenv("QUIVEN_APP_SUPPORT_DIR", support.c_str(), 1);
        SetupScreens::SetUpTestSuite();
    }
    void SetUp() override
    {
        SetupScreens::SetUp();
        // A fatal assertion in the base set-up returns from that function alone. Without this test
        // the lines below would go on with a fixture that is half built.
        if (HasFatalFailure())
            return;
        // An image downloaded by an earlier test would still lie in the product's folder and could
        // satisfy a later one. A folder that does not exist is no error for remove_all.
        for (const char* fguid : {kNewDorvex, kNewTessuk})
            fs::remove_all(*quiven::updateDirectory(quiven::UpdateProduct::folderName(fguid)));
        // The device's firmware information arrives some time after the set-up. dorvexVersion()
        // dereferences it without a test, so it has to be there before a test body runs.
        ASSERT_TRUE(waitUntil([&] { return client->getFWInfoForDevice(kNewDorvex).has_value(); }));
        standOnFirmware(kNewDorvex, quiven::DeviceType::dorvex);
    }
    void TearDown() override
    {
        // The model's callbacks write into this fixture, so a running check or update is waited
        // out before the model is destroyed.
        if (model) {
            EXPECT_TRUE(waitUntil([&] { return !model->isBusy(); }));
        }
        view.reset();
        model.reset();
        // The catalogue lives in the mock and outlasts the test. Emptying it gives the next test
        // the "no update" state that NoUpdateEndsTheStepWithoutAButton relies on without
        // publishing anything.
        publish({});
        SetupScreens::TearDown();
    }
    // Queues the device and starts a fresh flow with the firmware step in front. The setupDevice
    // entry behind it is where the flow stands once the step has ended. Calling it again puts a
    // flow that has moved on back to the firmware step.
    void standOnFirmware(const std::string& fguid, quiven::DeviceType type)
    {
        queue(fguid, type);
        quiven::OnboardingNavigationState nav;
        nav.start({{Step::updateFirmware}, {Step::setupDevice}, {Step::configureDevice}, {Step::success}});
        onboarding->setNavigation(nav);
    }
    // Replaces the mock's list of images with the given one; an empty list means that no update
    // exists. The assertion ends this helper alone, so a refused list marks the test as failed but
    // does not stop it.
    static void publish(const std::vector<json>& images)
    {
        auto answer = mock().control({{"op", "images"}, {"images", json(images)}});
        ASSERT_FALSE(answer.contains("error")) << answer.dump();
    }
    // Builds an image newer than the one on the device: 1-10.0-6000 against the 1-6.0-5100 that
    // the update test expects in the log. Keys in extra replace the defaults or are added to them,
    // so passing just a filename keeps name, version and tags.
    static json image(json extra = json::object())
    {
        json spec = {{"image_name", "quiven-dorvex"}, {"image_version", "1-10.0-6000"}, {"tags", {"official"}}};
        spec.update(extra);
        return spec;
    }
    // Makes the question for an image's versions answer with status 500. The image is put into the
    // route as it stands, so "*" covers both products and a name limits the failure to one.
    static void failTheCheck(const char* image)
    {
        inject({{"route", std::string("GET /firmware/v1/firmware/image/") + image + "/versions"}, {"kind", "status"},
                {"status", 500}, {"error_class", "InternalError"}, {"count", -1}});
    }
    // Builds the model without starting it; the test calls startCheckIfNeeded() itself. A second
    // call destroys the earlier model and with it the reference returned before, while finished
    // and statuses keep what they have gathered.
    UpdateFirmwareModel& makeModel()
    {
        model = std::make_unique<UpdateFirmwareModel>(onboarding, [this](std::optional<Step> next) {
            finished.push_back(next);
        });
        model->onChange = [this] { seen(); };
        return *model;
    }
    // What every change showed: the status line and whether a footer button was offered.
    void seen()
    {
        // The flag is set and not cleared again, so a button that shows for a moment between two
        // changes is still caught at the end of the test.
        if (!model->footerActions().empty())
            everOffered = true;
        const std::string status = model->statusText();
        // Several changes can carry the same text, so a text equal to the last one is dropped:
        // Downloading, Downloading, Installing is recorded as two entries. Texts of the Checking
        // and Failed phases are left out.
        if (std::holds_alternative<UpdateFirmwareModel::Updating>(model->phase()) &&
            (statuses.empty() || statuses.back() != status))
            statuses.push_back(status);
    }
    // Must follow the call that starts the work, since a model that has not started is idle too
    // and the wait would end at once.
    void untilIdle() { ASSERT_TRUE(waitUntil([&] { return !model->isBusy(); })); }
    std::vector<std::string> ids() const
    {
        std::vector<std::string> out;
        for (const auto& a : model->footerActions())
            out.push_back(a.id);
        return out;
    }
    bool attached(const std::string& fguid) const
    {
        const auto list = client->connectedDevices();
        return std::find(list.begin(), list.end(), fguid) != list.end();
    }
    static std::vector<std::string> productLines(const platform::oslog::ScopedCapture& capture)
    {
        std::vector<std::string> out;
        // The position found is that of "[updateProduct] ", which is 16 characters long with its
        // blank. Skipping it makes the returned line begin with "Onboarding", which is what the
        // tests compare.
        for (const auto& r : capture.records())
            if (auto at = r.message.find("[updateProduct] Onboarding "); at != std::string::npos)
                out.push_back(r.message.substr(at + 16));
        return out;
    }
    std::string dorvexVersion() const { return *client->getFWInfoForDevice(kNewDorvex)->qvn->version; }

    std::unique_ptr<UpdateFirmwareModel> model;
    std::unique_ptr<quiven::OnboardingView> view;
    // One entry for every time the model reported the end of its step. An empty list therefore
    // means that the step is still standing, and nullopt that the model named no particular next
    // step.
    std::vector<std::optional<Step>> finished;
    std::vector<std::string> statuses;
    bool everOffered = false;
};

}  // namespace

TEST_F(FirmwareStep, NoUpdateEndsTheStepWithoutAButton)
{
    // The capture has to exist before the check starts, or the line logged on completion would be
    // missed.
    platform::oslog::ScopedCapture capture;
    auto& m = makeModel();
    EXPECT_FALSE(m.didStart());
    m.startCheckIfNeeded();
    untilIdle();
    // Counted after the check has ended, this number is the baseline for the second appearance
    // below. How many questions one check asks is not fixed here, just that there is at least one.
    const size_t asked = sent("GET", "/firmware/v1/firmware/image/{name}/versions").size();
    EXPECT_GE(asked, 1u);
    EXPECT_EQ(finished, (std::vector<std::optional<Step>>{std::nullopt}));
    EXPECT_FALSE(everOffered);
    // Ending without an update has no phase of its own: the model reports the end through its
    // callback and stays in Checking.
    EXPECT_TRUE(std::holds_alternative<UpdateFirmwareModel::Checking>(m.phase()));
    EXPECT_EQ(productLines(capture), (std::vector<std::string>{"Onboarding firmware check completed: fguid=" +
                                                               std::string(kNewDorvex) + " fromVersion=" +
                                                               dorvexVersion() + " decision=no_update"}));
    // A second appearance starts nothing.
    m.startCheckIfNeeded();
    // Looked at straight after the call, with no wait between, so a check started by the second
    // appearance would still be seen running.
    EXPECT_FALSE(m.isBusy());
    EXPECT_EQ(sent("GET", "/firmware/v1/firmware/image/{name}/versions").size(), asked);
}

TEST_F(FirmwareStep, AnUpdateStartsItselfAndItsStagesShowWithAnEmptyFooter)
{
    // The page starts the check by itself once it is shown, so the image must be in the catalogue
    // before the view exists.
    publish({image()});
    platform::oslog::ScopedCapture capture;
    view = std::make_unique<quiven::OnboardingView>(onboarding);
    view->resize(450, 600);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return dynamic_cast<quiven::OnboardingUpdateFirmwareView*>(view->page()); }));
    auto* page = dynamic_cast<quiven::OnboardingUpdateFirmwareView*>(view->page());
    UpdateFirmwareModel& m = page->model();
    // The page's own refresh runs first.
    m.onChange = [&, refresh = m.onChange] {
        // The page had put its own handler into onChange. It was copied into this lambda before
        // being replaced; without this call the page would no longer redraw, and the label and
        // symbol checks below would see old content.
        refresh();
        if (!m.footerActions().empty())
            everOffered = true;
        if (const auto* u = std::get_if<UpdateFirmwareModel::Updating>(&m.phase());
            u && (statuses.empty() || statuses.back() != m.statusText()))
            statuses.push_back(m.statusText());
    };
    // Without this wait the loop below could find the model still idle and be skipped altogether.
    ASSERT_TRUE(waitUntil([&] { return m.isBusy(); }));
    int pauses = 0;
    // The update cannot finish by itself, because its wait for the device runs on the test's
    // clock. Each pass waits until the model is idle or has exactly one pause pending in the last
    // stage, then moves the clock on by one second. The first pass also checks the page and brings
    // the device back.
    while (m.isBusy()) {
        // The wait for the device: the step shows its last stage and the clock has its pause.
        if (!waitUntil([&] {
                const auto* u = std::get_if<UpdateFirmwareModel::Updating>(&m.phase());
                return !m.isBusy() ||
                       (u && u->progress == quiven::FirmwareUpdateProgress::waitingForReconnect && time->pendingCalls() == 1);
            }))
            break;
        if (!m.isBusy())
            break;
        if (pauses++ == 0) {
            settleWidgets();
            EXPECT_EQ(page->statusLabel()->text(), "Waiting for device to reconnect\u2026");
            EXPECT_EQ(page->shownSymbol(), "gearshape.arrow.trianglehead.2.clockwise.rotate.90");
            EXPECT_TRUE(view->trailingButtons().empty());
            picture(*view, "onboarding-firmware-updating.png");
            // The device must be seen to go before it is returned. Otherwise the wait for its
            // return could be met by the old connection.
            ASSERT_TRUE(waitUntil([&] { return !attached(kNewDorvex); }));
            harness->returnRestarted(kNewDorvex);
            ASSERT_TRUE(waitUntil([&] { return attached(kNewDorvex); }));
        }
        // Advancing before the pause is pending would leave the model waiting for a later moment,
        // which is why the wait above asks for a pending call first.
        time->advance(1s);
    }
    EXPECT_FALSE(everOffered);
    // The texts are compared as a whole list, so a missing, extra or misplaced stage fails as
    // well.
    EXPECT_EQ(statuses, (std::vector<std::string>{"Downloading firmware update\u2026", "Installing firmware update\u2026",
                                                  "Restarting device\u2026", "Waiting for device to reconnect\u2026"}));
    // The step ended: the flow moved on.
    ASSERT_TRUE(waitUntil([&] { return onboarding->navigation().currentStep().type == Step::setupDevice; }));
    const auto lines = productLines(capture);
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 tests whether the line starts with this text. What follows the
    // candidate's version is left open here, and the decision is looked for separately.
    EXPECT_EQ(lines[0].rfind("Onboarding firmware option selected: fguid=" + std::string(kNewDorvex) +
                                 " fromVersion=quiven-dorvex-1-6.0-5100+R candidateVersion=quiven-dorvex-1-10.0-6000",
                             0),
              0u)
        << lines[0];
    EXPECT_NE(lines[0].find(" decision=update"), std::string::npos);
}

TEST_F(FirmwareStep, NoDeviceFailsWithRetryAloneAndNoLogLine)
{
    quiven::OnboardingDeviceSetupState state = onboarding->deviceSetup();
    // Moves the position in the queue to where no device stands. The queue itself is untouched, so
    // the failure comes from the missing current device and not from the cloud.
    state.queue.currentIndex = 2;
    onboarding->setDeviceSetup(state);
    platform::oslog::ScopedCapture capture;
    auto& m = makeModel();
    m.startCheckIfNeeded();
    untilIdle();
    EXPECT_TRUE(std::holds_alternative<UpdateFirmwareModel::Failed>(m.phase()));
    EXPECT_EQ(m.managerError(), std::optional<OnboardingManagerError>(OnboardingManagerError::currentDeviceUnavailable));
    EXPECT_EQ(m.errorMessage(), std::optional<std::string>("The selected device is no longer available for setup."));
    EXPECT_EQ(ids(), (std::vector<std::string>{"retry_firmware_check_action"}));
    // This flag is in the shared onboarding state, not in the model; a failed check leaves it set,
    // and a check that succeeds after Retry leaves it cleared.
    EXPECT_TRUE(onboarding->firmware().canCancelUpdateCheck);
    EXPECT_TRUE(productLines(capture).empty());
    EXPECT_TRUE(finished.empty());
}

TEST_F(FirmwareStep, AFailedCheckOffersContinueOnTheDesktopModelOnly)
{
    // Put in once for both cases: neither model may find a working answer, so the difference in
    // buttons comes from the device type alone.
    failTheCheck("*");
    struct Case {
        const char* fguid;
        quiven::DeviceType type;
        std::vector<std::string> buttons;
        const char* ending;
    };
    const std::vector<Case> cases = {
        {kNewDorvex, quiven::DeviceType::dorvex, {"retry_firmware_check_action", "continue_firmware_check_action"},
         "or continue setup without checking for updates."},
        {kNewTessuk, quiven::DeviceType::tessuk, {"retry_firmware_check_action"},
         "Device setup cannot continue until this check succeeds."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fguid);
        standOnFirmware(c.fguid, c.type);
        // SetUp waited for the Dorvex information alone. The log line names the installed version,
        // so the Tessuk's has to be there too before its check starts.
        ASSERT_TRUE(waitUntil([&] { return client->getFWInfoForDevice(c.fguid).has_value(); }));
        // Declared inside the loop so that each case counts its own lines; one capture around both
        // would hold two in the second pass.
        platform::oslog::ScopedCapture capture;
        auto& m = makeModel();
        m.startCheckIfNeeded();
        untilIdle();
        ASSERT_TRUE(std::holds_alternative<UpdateFirmwareModel::Failed>(m.phase()));
        EXPECT_EQ(m.managerError(), std::optional<OnboardingManagerError>(OnboardingManagerError::firmwareUpdateCheckFailed));
        ASSERT_TRUE(m.errorMessage().has_value());
        EXPECT_NE(m.errorMessage()->find(c.ending), std::string::npos) << *m.errorMessage();
        EXPECT_EQ(ids(), c.buttons);
        EXPECT_TRUE(onboarding->firmware().canCancelUpdateCheck);
        const auto lines = productLines(capture);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("Onboarding firmware check failed: fguid=" + std::string(c.fguid) + " fromVersion=", 0), 0u);
        // The search text stops before the apostrophe, so it does not depend on which apostrophe
        // character the message uses.
        EXPECT_NE(lines[0].find(" decision=no_update error=Couldn"), std::string::npos) << lines[0];
        if (c.buttons.size() == 2) {
            // Index 1 is the continue button, by the order compared above. It answers advance,
            // where Retry answers stay and keeps the step in place.
            EXPECT_EQ(m.footerActions()[1].onClick(), quiven::OnboardingStepAction::Result::advance);
        }
    }
}

TEST_F(FirmwareStep, AnUnknownDeviceLogsAnUnknownVersionAndOffersRetryAlone)
{
    // The queue does hold a current device here, unlike in the test without one, but no attached
    // device has this identifier. The model therefore fails with another error and does log a
    // line, with "unknown" for the version.
    standOnFirmware("5A10C3E2D4B6FFFF-00A0B1-0000DEFFFF", quiven::DeviceType::dorvex);
    platform::oslog::ScopedCapture capture;
    auto& m = makeModel();
    m.startCheckIfNeeded();
    untilIdle();
    EXPECT_EQ(m.managerError(), std::optional<OnboardingManagerError>(OnboardingManagerError::firmwareUpdateUnavailable));
    EXPECT_EQ(m.errorMessage(), std::optional<std::string>("The firmware update is no longer available."));
    EXPECT_EQ(ids(), (std::vector<std::string>{"retry_firmware_check_action"}));
    const auto lines = productLines(capture);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Onboarding firmware check failed: fguid=5A10C3E2D4B6FFFF-00A0B1-0000DEFFFF fromVersion=unknown "
                        "decision=no_update error=The firmware update is no longer available.");
}

TEST_F(FirmwareStep, RetryAfterAFailedUpdateChecksAgain)
{
    // Stored under a name without the build attributes: the download leaves no matching image.
    publish({image({{"filename", "quiven-dorvex-1-10.0-6000.qvfw"}})});
    auto& m = makeModel();
    // One start covers both parts: the check finds the image, the update begins by itself and
    // fails at the download. The device does not get as far as a restart, so the clock needs no
    // advancing.
    m.startCheckIfNeeded();
    untilIdle();
    ASSERT_TRUE(std::holds_alternative<UpdateFirmwareModel::Failed>(m.phase()));
    EXPECT_EQ(m.managerError(), std::optional<OnboardingManagerError>(OnboardingManagerError::firmwareUpdateImageMissing));
    EXPECT_EQ(ids(), (std::vector<std::string>{"retry_firmware_check_action"}));
    const size_t asked = sent("GET", "/firmware/v1/firmware/image/{name}/versions").size();
    // With the catalogue empty again the second check finds nothing to install and can end the
    // step. With the image still there it would run into the same failure.
    publish({});
    EXPECT_EQ(m.footerActions()[0].onClick(), quiven::OnboardingStepAction::Result::stay);
    untilIdle();
    EXPECT_GT(sent("GET", "/firmware/v1/firmware/image/{name}/versions").size(), asked);
    // A single entry shows that the failed update had not reported an end; the one report comes
    // from the check started by Retry.
    EXPECT_EQ(finished, (std::vector<std::optional<Step>>{std::nullopt}));
    EXPECT_FALSE(onboarding->firmware().canCancelUpdateCheck);
}

TEST_F(FirmwareStep, Pictures)
{
    // The hold must be in place before the view is shown, since the page asks on its own. It keeps
    // the page in its checking state for as long as the picture takes.
    inject({{"route", "GET /firmware/v1/firmware/image/quiven-dorvex/versions"}, {"kind", "hold"}});
    view = std::make_unique<quiven::OnboardingView>(onboarding);
    view->resize(450, 600);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return !sent("GET", "/firmware/v1/firmware/image/{name}/versions").empty(); }));
    auto* page = dynamic_cast<quiven::OnboardingUpdateFirmwareView*>(view->page());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->statusLabel()->text(), "Checking for firmware updates\u2026");
    EXPECT_EQ(page->shownSymbol(), "icloud.and.arrow.down");
    picture(*view, "onboarding-firmware-checking.png");
    failTheCheck("quiven-dorvex");
    control({{"op", "release"}});
    // The held answer arrives after the failing switch was put in: the check still succeeds;
    // Retry is not there yet, so the step ends. A new page meets the failure.
    ASSERT_TRUE(waitUntil([&] { return !page->model().isBusy(); }));
    view.reset();
    // The first check ended the step and the flow moved on, so the navigation is set back before a
    // new view can show the firmware page.
    standOnFirmware(kNewDorvex, quiven::DeviceType::dorvex);
    view = std::make_unique<quiven::OnboardingView>(onboarding);
    view->resize(450, 600);
    view->show();
    // Two buttons mean that the check has failed: Retry and Continue, which the Dorvex model is
    // offered.
    ASSERT_TRUE(waitUntil([&] { return view->trailingButtons().size() == 2; }));
    // The earlier page went with its view, so the pointer has to be fetched again from the new
    // one.
    page = dynamic_cast<quiven::OnboardingUpdateFirmwareView*>(view->page());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->errorRow()->message().value_or("").isEmpty());
    QElapsedTimer clock;
    clock.start();
    // The result is not used: the wait is there to let a little more than 300 ms pass before the
    // picture is taken.
    waitUntil([&] { return clock.elapsed() > 300; });
    picture(*view, "onboarding-firmware-failed.png");
    ASSERT_TRUE(waitUntil([&] { return !page->model().isBusy(); }));
}
