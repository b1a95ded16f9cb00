// The log captures' windows as the user sees them: the question, the progress window while
// collecting and once finished, each result alert, "Can't Send Logs" and the failure alert. The
// alerts come from the capture's own code, answered by a scripted presenter and drawn as the
// kit's dialog; pictures go to the build's ui-shots/logs/.
#include "shell/AppTerminationManager.h"
#include "alert/UserAlert.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "platform/workspace/Workspace.h"
#include "support/AnsweringAlertPresenter.h"
#include "support/CaptureLogsQuestion.h"
#include "support/NetworkEnd.h"
#include "support/ProcessEventsUntil.h"
#include "support/UiShots.h"
#include "telemetry/logs/LogCaptureRun.h"
#include "telemetry/logs/LogProcessor.h"
#include "telemetry/logs/LoggerService.h"
#include "ui/dialogs/views/LogCaptureWindowPresenter.h"
#include "ui/kit/AlertDialog.h"
#include "ui/kit/CustomWindow.h"
#include "ui/kit/DarkPalette.h"
#include "ui/kit/ProgressBarView.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using quiven::Alert;
using quiven::Log;
using quiven::LogCaptureProgress;
using quiven::LogProcessor;
using quiven::LogType;
namespace test = quiven::test;

namespace {

constexpr const char* kFGUID = "5A10C3E2D4B60001-00A0B1-0000DE0001";
// The device's identifier with a suffix. The uploaded log in the result alerts builds its own name
// on this one by adding "_log_fwinfo".
constexpr const char* kID = "5A10C3E2D4B60001-00A0B1-0000DE0001_1718000000";

// Puts a scripted presenter in place of the real alerts and an opener that opens nothing in the
// workspace. Each test therefore sets its answers first, runs the capture's code, and then
// examines and draws what was recorded.
class LogCaptureWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            // QApplication keeps a reference to argc and uses argv for as long as it lives, so all
            // three are static and outlast this function.
            static int argc = 1;
            static char name[] = "ui_dialogs_logs_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);  // kept: windows shown under the cursor outlive Qt's statics otherwise
            quiven::test::endNetworkAfterTheTests();
        }
        // Needs the application made above, as does the executor that runs main-thread work on
        // Qt's event loop.
        quiven::kit::applyDarkPalette();
        platform::dispatch::installQtMainExecutor();
    }
    void SetUp() override
    {
        quiven::UserAlert::setPresenter(alerts);
        // The flag is read at each call and not copied, so a test can set it to false after SetUp
        // and have the next attempt to open fail.
        workspace.setOpener([this](const std::string&) { return opens; });
    }
    // The presenter is global, so it is taken out again. Otherwise an alert in a later test would
    // go to this test's script.
    void TearDown() override { quiven::UserAlert::setPresenter(nullptr); }

    // The alert drawn as the kit's dialog.
    static void picture(const Alert& alert, const std::string& name)
    {
        // The scripted presenter records alerts without drawing them, so the picture is made
        // afterwards from the recorded alert. The dialog is local and goes away on return.
        quiven::kit::AlertDialog dialog(alert);
        dialog.show();
        test::saveUiShot(dialog, "logs", name);
    }
    static quiven::CustomWindow* progressWindow()
    {
        // Hidden windows are passed over, so a closed progress window counts as gone even if its
        // widget still exists. The waits for nullptr rely on this.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == "LogCaptureWindow" && top->isVisible())
                return dynamic_cast<quiven::CustomWindow*>(top);
        return nullptr;
    }

    std::shared_ptr<test::AnsweringAlertPresenter> alerts = std::make_shared<test::AnsweringAlertPresenter>();
    platform::workspace::Workspace workspace;
    bool opens = true;
};

TEST_F(LogCaptureWindows, TheQuestion)
{
    alerts->answers = {quiven::kAlertThirdButtonReturn};
    quiven::LoggerService::shared().setCapturerFactory(quiven::LogCaptureRun::factory());
    quiven::LoggerService::shared().askToCapture("Studio", kFGUID, nullptr);
    // The service is shared by the whole process, so the factory is removed as soon as the
    // question has been asked.
    quiven::LoggerService::shared().setCapturerFactory({});
    // Exactly one alert: the third button's answer leads to no further one.
    ASSERT_EQ(alerts->shown.size(), 1u);
    test::expectCaptureLogsQuestion(alerts->shown[0], "Studio");
    picture(alerts->shown[0], "log-capture-question");
}

TEST_F(LogCaptureWindows, TheProgressWindowWhileCollectingAndOnceFinished)
{
    quiven::dialogs::LogCaptureWindowPresenter presenter;
    // The 60 is handed on to the view as its expiry, which is checked below.
    auto window = presenter.open({"Capturing Logs for \"Studio\"", ""}, 60);
    quiven::CustomWindow* shown = progressWindow();
    ASSERT_NE(shown, nullptr);
    // The window's own title stays empty; the capture's title is drawn by the view inside it. The
    // close button is disabled, so here the window ends through the presenter's close call.
    EXPECT_EQ(shown->title(), "");
    EXPECT_FALSE(shown->isCloseButtonEnabled());
    auto* view = dynamic_cast<quiven::ProgressBarView*>(shown->rootView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->expiresIn(), 60);
    window->update({"Capturing Logs for \"Studio\"", "Collecting logs..."});
    // The view shows the texts at its bar's next step.
    ASSERT_TRUE(test::processEventsUntil([&] { return view->shownComment() == "Collecting logs..."; }, std::chrono::seconds(30)));
    EXPECT_EQ(view->shownTitle(), "Capturing Logs for \"Studio\"");
    test::saveUiShot(*shown, "logs", "log-capture-progress-collecting");

    window->update({"Capturing Logs for \"Studio\"", "Uploading logs..."});
    // Called straight after the last update, before the view has had a step in which to show it.
    // The two waits below check that the bar still gets to its maximum and that the final text is
    // not lost.
    window->finish();
    ASSERT_TRUE(test::processEventsUntil([&] { return view->downloadAmount() >= quiven::ProgressBarView::maxValue; },
                                         std::chrono::seconds(30)));
    ASSERT_TRUE(test::processEventsUntil([&] { return view->shownComment() == "Uploading logs..."; }, std::chrono::seconds(30)));
    test::saveUiShot(*shown, "logs", "log-capture-progress-finished");
    window->close();
    // Closing may need a turn of the event loop, so the window's absence is waited for and not
    // checked at once.
    EXPECT_TRUE(test::processEventsUntil([] { return progressWindow() == nullptr; }, std::chrono::seconds(30)));
}

TEST_F(LogCaptureWindows, EachResultAlert)
{
    const Log sent{LogType::controller("fwinfo"), "fwinfo", "{}", std::string(kID) + "_log_fwinfo", std::nullopt, std::nullopt};
    // Which alert appears follows from these inputs. Logs uploaded without errors count as sent,
    // uploads together with errors as sent with something missing, and errors alone as a failed
    // upload. With send false the logs are just saved.
    struct Case {
        const char* picture;
        bool send;
        std::vector<Log> uploaded;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"log-capture-sent", true, {sent}, {}},
        {"log-capture-sent-missing", true, {sent}, {"send_hwconf"}},
        {"log-capture-failed-upload", true, {}, {"send_fwinfo"}},
        {"log-capture-saved", false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        // The presenter is the same for every case. Without clearing, the second case would find
        // two alerts and fail the count below.
        alerts->shown.clear();
        alerts->answers = {quiven::kAlertSecondButtonReturn};
        LogProcessor(workspace).processLogs("Studio", kFGUID, c.send, kID, c.uploaded, c.errors, "/nowhere");
        ASSERT_EQ(alerts->shown.size(), 1u);
        picture(alerts->shown[0], c.picture);
    }
}

TEST_F(LogCaptureWindows, CantSendLogs)
{
    // Makes the workspace's opener report failure, which is what brings up the second alert.
    opens = false;
    LogProcessor(workspace).processLogs("Studio", kFGUID, true, kID, {}, {"send_fwinfo"}, "/nowhere");
    // The first alert is the result of the failed upload, and the second tells that sending did
    // not work, so the checks below look at index 1.
    ASSERT_EQ(alerts->shown.size(), 2u);
    EXPECT_EQ(alerts->shown[1].windowTitle, "Can't Send Logs");
    picture(alerts->shown[1], "log-capture-cant-send");
}

TEST_F(LogCaptureWindows, TheFailureAlert)
{
    // A support folder that is a file: no logs folder can be made.
    const std::string blocked = (std::filesystem::temp_directory_path() / "qv-log-capture-blocked").string();
    // Clears whatever an interrupted run left under this name. A folder there would make the fopen
    // below fail.
    std::filesystem::remove_all(blocked);
    std::FILE* file = std::fopen(blocked.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // Copied into a string before the variable is changed, because the pointer from getenv need
    // not stay valid after setenv.
    const std::string support = std::getenv("QUIVEN_APP_SUPPORT_DIR") ? std::getenv("QUIVEN_APP_SUPPORT_DIR") : "";
    ::setenv("QUIVEN_APP_SUPPORT_DIR", blocked.c_str(), 1);
    auto capture = std::make_shared<quiven::LogCaptureRun>(
        quiven::LogCapturer::Target{"Studio", kFGUID, nullptr, std::nullopt, std::nullopt});
    capture->captureLogs(true);
    // Checked before any events are processed: a capture that could not start must not keep the
    // application from quitting.
    EXPECT_TRUE(quiven::AppTerminationManager::shared().canTerminate());
    // The alert may arrive through the event loop after captureLogs has returned. The blocked
    // folder stays in force until then and is put back before the expectations.
    ASSERT_TRUE(test::processEventsUntil([&] { return !alerts->shown.empty(); }, std::chrono::seconds(30)));
    ::setenv("QUIVEN_APP_SUPPORT_DIR", support.c_str(), 1);
    std::filesystem::remove(blocked);
    EXPECT_EQ(alerts->shown[0].messageText, "Logs could not be captured.");
    // The failure leaves no progress window behind for the user to be stuck with, as its close
    // button would be disabled.
    EXPECT_EQ(progressWindow(), nullptr);
    picture(alerts->shown[0], "log-capture-failed");
}

}  // namespace
