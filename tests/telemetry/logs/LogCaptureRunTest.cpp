// The capture run from start to end through the real collector, uploader, senders, device
// identity and driver client, against the in-process stand-in and the mock cloud: the progress
// window through a recording presenter, the result alerts through an answering presenter, the
// logs folder below a support folder of the test's own, and a capture script of the test's own.
#include "SendersFixture.h"

#include "shell/AppTerminationManager.h"
#include "alert/UserAlert.h"
#include "foundation/preferences/Preferences.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/TempFolder.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/workspace/Workspace.h"
#include "support/AnsweringAlertPresenter.h"
#include "support/CaptureLogsQuestion.h"
#include "support/ProcessEventsUntil.h"
#include "telemetry/logs/LogCaptureRun.h"
#include "telemetry/logs/LoggerService.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtCore/QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using quiven::Alert;
using quiven::AlertStyle;
using quiven::AppTerminationManager;
using quiven::LogCaptureProgress;
using quiven::LogCaptureRun;
using quiven::LogCapturer;
using quiven::LoggerService;
using quiven::Vorcast;
namespace fs = std::filesystem;
namespace test = quiven::test;

namespace {

// What the progress windows were asked to do, in order.
class RecordingProgress : public quiven::LogCaptureProgressPresenter {
public:
    // Windows append to their owner's list, so opening, comments and closing end up in one
    // sequence. The reference does not keep the owner alive; the fixture's shared pointer does.
    struct Window : quiven::LogCaptureProgressWindow {
        explicit Window(RecordingProgress& owner) : owner(owner) {}
        void update(const LogCaptureProgress& progress) override { owner.add("comment " + progress.comment); }
        void finish() override { owner.add("finish"); }
        void close() override { owner.add("close"); }
        RecordingProgress& owner;
    };
    std::shared_ptr<quiven::LogCaptureProgressWindow> open(const LogCaptureProgress& progress, double expiresIn) override
    {
        // The time is cut to a whole number so that it can be compared as text: 60.0 becomes "60"
        // at the end of the step.
        add("open " + progress.title + " " + std::to_string(int(expiresIn)));
        return std::make_shared<Window>(*this);
    }
    // Locked so that steps may arrive from whichever thread the run reports on.
    void add(std::string step)
    {
        std::lock_guard lock(m);
        steps.push_back(std::move(step));
    }
    // Returns a copy, which the caller can compare or iterate without holding the lock.
    std::vector<std::string> taken()
    {
        std::lock_guard lock(m);
        return steps;
    }
    std::mutex m;
    std::vector<std::string> steps;
};

// Runs captures with the process-wide presenters, opener, main bundle and support folder replaced
// by the test's own. SetUp installs them on top of the senders' fixture, and TearDown replaces
// them again before that fixture ends, so that later tests in the process do not reach into this
// one.
class CaptureRun : public SendersFixture {
protected:
    void SetUp() override
    {
        SendersFixture::SetUp();
        if (const char* before = std::getenv("QUIVEN_APP_SUPPORT_DIR"))
            supportBefore_ = before;
        // The folder is just named here, not created. A run that saves files has to create it and
        // the logs folder below it.
        support_ = tmp.path() + "/support";
        ::setenv("QUIVEN_APP_SUPPORT_DIR", support_.c_str(), 1);
        fs::create_directories(tmp.path() + "/resources");
        // The script stands for the host capture: it writes the word "archive" to the path it gets
        // as its first argument.
        TempFolder::writeFile(tmp.path() + "/resources/capture.sh", "#!/bin/sh\nprintf archive > \"$1\"\n");
        // A file with a #! line can be started by its name only if it has execute permission.
        fs::permissions(tmp.path() + "/resources/capture.sh", fs::perms::owner_all);
        platform::bundle::installMain({"com.quiven.test", nlohmann::json::object(), tmp.path() + "/resources", ""});
        quiven::UserAlert::setPresenter(alerts);
        LogCaptureRun::setProgressPresenter(progress);
        // The opener records the URL instead of showing anything. It captures this fixture, while
        // the workspace object is shared by the whole process.
        platform::workspace::Workspace::shared().setOpener([this](const std::string& url) {
            std::lock_guard lock(openedMutex);
            opened.push_back(url);
            return opens.load();
        });
    }
    void TearDown() override
    {
        // Replaces the opener that captured this fixture with one that captures nothing, before
        // the fixture's members are destroyed.
        platform::workspace::Workspace::shared().setOpener([](const std::string&) { return false; });
        LogCaptureRun::setProgressPresenter(nullptr);
        quiven::UserAlert::setPresenter(nullptr);
        // The test of the question installs a factory that refers to a local variable of its own.
        // It must not be called once that test has returned.
        LoggerService::shared().setCapturerFactory({});
        platform::bundle::installMain({});
        ::setenv("QUIVEN_APP_SUPPORT_DIR", supportBefore_.c_str(), 1);
        SendersFixture::TearDown();
    }

    // Without an agent the run gets an empty Vorcast. The target has neither reason nor trigger,
    // so nothing follows the seconds in its correlation id.
    std::shared_ptr<LogCaptureRun> run(std::shared_ptr<quiven::VorcastTaskInterface> agent = nullptr)
    {
        return std::make_shared<LogCaptureRun>(LogCapturer::Target{"Studio", kDorvex, client, std::nullopt, std::nullopt},
                                               Vorcast{std::move(agent)});
    }
    // Serves the main queue until the run has let go of everything it held (its driver client
    // among it), so that nothing of it outlives the test.
    static bool awaitReleased(const std::weak_ptr<LogCapturer>& run)
    {
        // The caller has to reset its own shared pointer first. While that one exists the weak
        // pointer cannot expire, and the wait would run its full sixty seconds and fail.
        return test::processEventsUntil([&] { return run.expired(); }, std::chrono::seconds(60));
    }
    // Serves the main queue until the result alert is shown.
    bool awaitAlerts(size_t count)
    {
        // The count covers all alerts since the test began, questions included. A test that has
        // already seen two questions waits for three to get its first result.
        return test::processEventsUntil([&] { return alerts->shown.size() >= count; }, std::chrono::seconds(120));
    }
    // The logs folder as the run finds it, below the support folder.
    std::string folder() const { return support_ + "/quiven/Logs"; }
    std::set<std::string> files() const
    {
        std::set<std::string> out;
        // With an error code a missing folder gives an empty set instead of an exception, which
        // matters where a run has not created the folder.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder(), ec))
            out.insert(e.path().filename().string());
        return out;
    }
    std::vector<std::string> openedURLs()
    {
        std::lock_guard lock(openedMutex);
        return opened;
    }

    TempFolder tmp;
    std::string support_;
    std::string supportBefore_;
    std::shared_ptr<test::AnsweringAlertPresenter> alerts = std::make_shared<test::AnsweringAlertPresenter>();
    std::shared_ptr<RecordingProgress> progress = std::make_shared<RecordingProgress>();
    std::mutex openedMutex;
    std::vector<std::string> opened;
    std::atomic<bool> opens{true};
};

TEST_F(CaptureRun, SendToSupportSavesUploadsAndKeepsTheApplicationFromQuittingUntilItsWindowHasClosed)
{
    auto capture = run();
    // Taken now, because the test gives up its pointer to the run before the alert and the files
    // are checked.
    const std::string id = capture->correlationID();
    bool quitAllowedAtResult = false;
    // Called while an alert is being shown, so it records whether quitting was already allowed at
    // that moment. The refusal is expected to end with the progress window, before the result is
    // answered.
    alerts->duringRun = [&](const Alert&) { quitAllowedAtResult = AppTerminationManager::shared().canTerminate(); };
    // The second button of the result is Cancel, which must not open anything; the check of the
    // opened URLs at the end relies on it.
    alerts->answers = {quiven::kAlertSecondButtonReturn};
    capture->captureLogs(true);
    // No queued work has been served yet, so the refusal must already be in force when captureLogs
    // returns.
    EXPECT_FALSE(AppTerminationManager::shared().canTerminate());
    const std::weak_ptr<LogCapturer> held = capture;
    capture.reset();  // the queued work holds the run until it has reported
    ASSERT_TRUE(awaitAlerts(1));
    EXPECT_TRUE(awaitReleased(held));
    EXPECT_TRUE(quitAllowedAtResult);
    EXPECT_TRUE(AppTerminationManager::shared().canTerminate());

    // The whole sequence is compared, so a step that is missing, doubled or out of order fails.
    // The upload comment belongs to sending; a run that saves to the computer must not show it.
    EXPECT_EQ(progress->taken(),
              (std::vector<std::string>{"open Capturing Logs for \"Studio\" 60", "comment Collecting logs...",
                                        "comment Saving logs...", "comment Uploading logs...", "finish", "close"}));
    const Alert& result = alerts->shown[0];
    EXPECT_EQ(result.windowTitle, "Logs Captured");
    EXPECT_EQ(result.style, AlertStyle::informational);
    EXPECT_EQ(result.messageText, "Diagnostic logs for device \u201cStudio\u201d have been uploaded to quiven.\n\n"
                                  "Please send the Logs ID to quiven Support.");
    EXPECT_EQ(result.informativeText, "Logs ID: " + id);
    ASSERT_EQ(result.buttons.size(), 2u);
    EXPECT_EQ(result.buttons[0].title, "Contact Support");
    EXPECT_EQ(result.buttons[1].title, "Cancel");

    // Every file of the capture carries its id; the pages went out as log data under it.
    const auto saved = files();
    EXPECT_TRUE(saved.count(id + "_host.log.host_info"));
    EXPECT_TRUE(saved.count(id + "_host.log.host_capture.tgz"));
    EXPECT_TRUE(saved.count(id + "_log_fwinfo"));
    // rfind with position 0 tests for a prefix. The core is the exception to the id and
    // underscore: its name continues with a hyphen, as in id-core.gz.
    for (const auto& f : saved)
        EXPECT_TRUE(f.rfind(id + "_", 0) == 0 || f == id + "-core.gz") << f;
    const auto events = submittedEvents(kDorvex);
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(events.empty());
    for (const auto& e : events)
        EXPECT_EQ(e["correlation_id"], id);
    EXPECT_TRUE(openedURLs().empty()) << "Cancel runs nothing";
}

TEST_F(CaptureRun, SaveToComputerSendsNothingAndRevealsTheLogsFolder)
{
    auto capture = run();
    const std::string id = capture->correlationID();
    capture->captureLogs(false);
    const std::weak_ptr<LogCapturer> held = capture;
    capture.reset();
    ASSERT_TRUE(awaitAlerts(1));
    EXPECT_TRUE(awaitReleased(held));
    const auto steps = progress->taken();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "comment Uploading logs..."), 0);
    EXPECT_TRUE(submittedEvents(kDorvex).empty());
    // The absence of events does not cover blobs, so the cloud's list of uploads is searched too.
    // It may hold others; none may have a name that begins with this run's id.
    const nlohmann::json state = mock().control({{"op", "state"}});
    for (const auto& u : state["uploads"])
        EXPECT_NE(u.value("blob_id", "").rfind(id, 0), 0u) << u.dump();

    const Alert& result = alerts->shown[0];
    EXPECT_EQ(result.style, AlertStyle::informational);
    EXPECT_EQ(result.messageText, "Diagnostic logs for device \u201cStudio\u201d have been saved to this computer.\n\n"
                                  "Please contact quiven Support for further assistance.");
    EXPECT_EQ(result.informativeText, "Logs ID: " + id);
    ASSERT_EQ(result.buttons.size(), 2u);
    EXPECT_EQ(result.buttons[0].title, "Show in File Manager");
    // The first button, answered by default, shows the folder.
    const auto urls = openedURLs();
    ASSERT_EQ(urls.size(), 1u);
    // The opened URL is turned back into a path before comparing, so characters escaped in the URL
    // make no difference.
    EXPECT_EQ(QUrl(QString::fromStdString(urls[0])).toLocalFile().toStdString(), fs::absolute(folder()).string());
    EXPECT_TRUE(files().count(id + "_log_fwinfo"));
}

TEST_F(CaptureRun, WithoutALogsFolderOnlyTheFailureAlertIsShownAndQuittingIsNeverRefused)
{
    // The support folder is a file, so no logs folder can be made below it.
    TempFolder::writeFile(tmp.path() + "/blocked", "x");
    ::setenv("QUIVEN_APP_SUPPORT_DIR", (tmp.path() + "/blocked").c_str(), 1);
    // A directory cannot be created below a regular file, so the run fails before it has anything
    // to show progress for.
    auto capture = run();
    capture->captureLogs(true);
    // Checked straight after the call and again after the alert. A run without a folder must not
    // start refusing to quit, as nothing would be left to end the refusal.
    EXPECT_TRUE(AppTerminationManager::shared().canTerminate());
    ASSERT_TRUE(awaitAlerts(1));
    const Alert& failed = alerts->shown[0];
    EXPECT_EQ(failed.windowTitle, "");
    EXPECT_EQ(failed.messageText, "Logs could not be captured.");
    EXPECT_EQ(failed.informativeText, "Logs folder could not be found.");
    EXPECT_EQ(failed.style, AlertStyle::critical);
    EXPECT_TRUE(failed.buttons.empty());
    EXPECT_TRUE(progress->taken().empty());
    EXPECT_TRUE(AppTerminationManager::shared().canTerminate());
}

TEST_F(CaptureRun, BackgroundCapturesLeaveOnlyTheArchiveAndShowNothing)
{
    struct Case {
        const char* name;
        // A pointer to the member function lets one loop start all three kinds of capture with the
        // same checks.
        void (LogCapturer::*start)(LogCapturer::Completion);
        // The expected value of the agent's processed counter at the end: the forced capture
        // raises it to 1, while the other two leave it at 0.
        int processed;
    };
    const Case cases[] = {{"fault", &LogCapturer::runFaultCapture, 0},
                          {"periodic", &LogCapturer::runPeriodicCapture, 0},
                          {"forced", &LogCapturer::runForcedPeriodicCapture, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The check below compares the whole folder with one file name, so the previous round's
        // archive must be gone.
        fs::remove_all(folder());
        auto agent = std::make_shared<FakeAgent>();
        auto capture = run(agent);
        const std::string id = capture->correlationID();
        std::atomic<bool> ended{false};
        LogCapturer::Outcome outcome;
        ((*capture).*c.start)([&](const LogCapturer::Outcome& o) {
            // The outcome is stored before the flag is raised. The test reads it after seeing the
            // atomic flag, so it cannot meet a half-written value. Both are locals captured by
            // reference and have to live until the completion has run.
            outcome = o;
            ended = true;
        });
        const std::weak_ptr<LogCapturer> held = capture;
        capture.reset();
        ASSERT_TRUE(test::processEventsUntil([&] { return ended.load(); }, std::chrono::seconds(120)));
        EXPECT_TRUE(awaitReleased(held));
        EXPECT_TRUE(outcome.ran);
        // An exact comparison: pages and host information may have been collected, but of their
        // files none may remain.
        EXPECT_EQ(files(), std::set<std::string>{id + "_host.log.host_capture.tgz"});
        EXPECT_FALSE(agent->events().empty());
        for (const auto& e : agent->events())
            EXPECT_EQ(e["correlation_id"], id);
        EXPECT_EQ(agent->processed.load(), c.processed);
    }
    // Checked after the loop, so it covers all three kinds at once.
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_TRUE(progress->taken().empty());
    EXPECT_TRUE(AppTerminationManager::shared().canTerminate());
}

TEST_F(CaptureRun, ABackgroundCaptureWhoseEveryUploadFailsStillLeavesOnlyTheArchive)
{
    quiven::Preferences::quivenLoggedInUser().setWrappedValue(std::nullopt);
    auto capture = run(nullptr);  // no agent and no signed-in user: every send fails
    const std::string id = capture->correlationID();
    std::atomic<bool> ended{false};
    LogCapturer::Outcome outcome;
    capture->runForcedPeriodicCapture([&](const LogCapturer::Outcome& o) {
        outcome = o;
        ended = true;
    });
    const std::weak_ptr<LogCapturer> held = capture;
    capture.reset();
    ASSERT_TRUE(test::processEventsUntil([&] { return ended.load(); }, std::chrono::seconds(120)));
    EXPECT_TRUE(awaitReleased(held));
    EXPECT_FALSE(outcome.succeeded());
    // The forced capture also tries to have events processed at once, and this name records that
    // step's failure alongside those of the sends.
    EXPECT_NE(std::find(outcome.errors.begin(), outcome.errors.end(), "send_process_events_now"), outcome.errors.end());
    // The same single file as after successful uploads: what is left in the folder does not depend
    // on whether anything was sent.
    EXPECT_EQ(files(), std::set<std::string>{id + "_host.log.host_capture.tgz"});
    EXPECT_TRUE(alerts->shown.empty());
}

TEST_F(CaptureRun, CapturesStartedWithinOneSecondGetIdsThatNeverShareAFile)
{
    // The id uses whole seconds, so the 400 milliseconds are dropped and both calls start from
    // 1718000000.
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1718000000)) + std::chrono::milliseconds(400);
    const LogCapturer::Target target{"Studio", "SAMESECOND", nullptr, std::nullopt, std::nullopt};
    const std::string first = LogCaptureRun::uniqueCorrelationID(target, std::nullopt, at);
    // The same device and instant again. The first id is taken, so the second moves one second
    // ahead to 1718000001. No folder is given, so this rests on what earlier calls handed out, and
    // the device names here must not be used by other tests in the process.
    const std::string second = LogCaptureRun::uniqueCorrelationID(target, std::nullopt, at);
    EXPECT_EQ(first, "SAMESECOND_1718000000");
    EXPECT_EQ(second, "SAMESECOND_1718000001");
    // Another device keeps its own count.
    EXPECT_EQ(LogCaptureRun::uniqueCorrelationID({"", "OTHER", nullptr, std::nullopt, std::nullopt}, std::nullopt, at),
              "OTHER_1718000000");
    // An earlier process's files in the folder are skipped too.
    fs::create_directories(folder());
    // The three files occupy the seconds 0, 1 and 2 past 1718000000, and after the second each
    // goes on differently: with an underscore, a hyphen and a reason. All of them block their
    // second, so the first free one is 1718000003.
    TempFolder::writeFile(folder() + "/THIRD_1718000000_log_fwinfo", "x");
    TempFolder::writeFile(folder() + "/THIRD_1718000001-core.gz", "x");
    TempFolder::writeFile(folder() + "/THIRD_1718000002_FAULT_host.log.host_capture.tgz", "x");
    EXPECT_EQ(LogCaptureRun::uniqueCorrelationID({"", "THIRD", nullptr, std::nullopt, std::nullopt}, folder(), at),
              "THIRD_1718000003");
    // The reason and trigger still end the id.
    EXPECT_EQ(LogCaptureRun::uniqueCorrelationID(
                  {"", "FOURTH", nullptr, quiven::VorcastReason::forcedPeriodic, quiven::VorcastTrigger::deviceAttach},
                  std::nullopt, at),
              "FOURTH_1718000000_PERIODIC_FORCED_DEVICE_ATTACH");
}

TEST_F(CaptureRun, TheQuestionsCancelStartsNothingAndItsChoiceStartsTheRun)
{
    // Weak pointers, so that the list can observe the runs without keeping them alive.
    std::vector<std::weak_ptr<LogCapturer>> made;
    // Wraps the run's real factory. The captures are genuine, and the test can still tell
    // afterwards whether each has been released.
    LoggerService::shared().setCapturerFactory(
        [&made, inner = LogCaptureRun::factory(Vorcast{nullptr})](LogCapturer::Target target) {
            auto capturer = inner(std::move(target));
            made.push_back(capturer);
            return capturer;
        });
    // The third button of the question is its cancel. The result alert has just two buttons, so
    // button numbers mean different things in the two alerts.
    alerts->answers = {quiven::kAlertThirdButtonReturn};
    LoggerService::shared().askToCapture("Studio", kDorvex, client);
    ASSERT_EQ(alerts->shown.size(), 1u);
    test::expectCaptureLogsQuestion(alerts->shown[0], "Studio");
    // A choice starts its capture through the main queue; a block queued after the answer runs
    // after any such start.
    bool served = false;
    platform::dispatch::Queue::main().async([&served] { served = true; });
    ASSERT_TRUE(test::processEventsUntil([&served] { return served; }, std::chrono::seconds(30)));
    EXPECT_TRUE(progress->taken().empty());
    EXPECT_EQ(alerts->shown.size(), 1u);

    // Two alerts will be answered: the second button of the question chooses saving to the
    // computer, and the second button of the result closes it without showing the folder.
    alerts->answers = {quiven::kAlertSecondButtonReturn, quiven::kAlertSecondButtonReturn};
    LoggerService::shared().askToCapture("Studio", kDorvex, client);
    // Three alerts in all: the cancelled question, the second question and the result of the run
    // it started.
    ASSERT_TRUE(awaitAlerts(3));
    EXPECT_EQ(alerts->shown[2].windowTitle, "Logs Captured");
    EXPECT_EQ(alerts->shown[2].buttons[0].title, "Show in File Manager");
    for (const auto& capturer : made)
        EXPECT_TRUE(awaitReleased(capturer));
}

}  // namespace
