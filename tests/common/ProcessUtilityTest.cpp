#include "common/ProcessUtility.h"

#include "platform/oslog/OSLog.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace quiven {
namespace {

using namespace std::chrono_literals;
using platform::oslog::ScopedCapture;

// The outcome as one text, so that a mismatch reads plainly: "out:<text>", "out:none", "failed:1"
// (the utility's own error by number) or "failed:platform".
std::string text(const ProcessResult& r)
{
    if (r)
        return *r ? "out:" + **r : "out:none";
    return r.error().process ? "failed:" + std::to_string(static_cast<int>(*r.error().process)) : "failed:platform";
}

// Generous bound on a completion that must come; a passing test never waits for it.
constexpr auto kBound = 60s;

struct Outcome {
    ProcessResult result;
    int calls = 0;
};

// Runs one command and waits for its completion; counts completions for a short while after.
class CommandRun {
public:
    CommandRun(const std::string& executable, std::vector<std::string> arguments,
        std::optional<std::chrono::milliseconds> timeout = std::nullopt, bool logResult = true)
    {
        auto promise = std::make_shared<std::promise<ProcessResult>>();
        future_ = promise->get_future();
        ProcessUtility::shared().runCommand(executable, std::move(arguments), timeout, logResult,
                                            [promise, calls = calls_](ProcessResult r) {
                                                if (++*calls == 1)
                                                    promise->set_value(std::move(r));
                                            });
    }
    ProcessResult wait()
    {
        EXPECT_EQ(future_.wait_for(kBound), std::future_status::ready);
        return future_.get();
    }
    int calls() const { return *calls_; }

private:
    std::shared_ptr<std::atomic<int>> calls_ = std::make_shared<std::atomic<int>>(0);
    std::future<ProcessResult> future_;
};

CommandRun shell(const std::string& script, std::optional<std::chrono::milliseconds> timeout = std::nullopt,
          bool logResult = true)
{
    return CommandRun("/bin/sh", {"-c", script}, timeout, logResult);
}

TEST(ProcessUtility, OutcomesByHowTheCommandEnds)
{
    struct Case {
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"printf 'hello'", "out:hello"},
        {"exit 0", "out:none"},
        {"printf 'partial'; exit 3", "failed:1"},
        {"printf 'x' >&2; exit 0", "out:none"},  // standard error only reaches the log
        {"printf 'a\\377b'", "out:a\xEF\xBF\xBD" "b"},  // invalid bytes replaced
        {"kill -9 $$", "failed:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(text(shell(c.script).wait()), c.expected);
    }
    EXPECT_EQ(ProcessUtility::shared().runningCount(), 0u);
}

TEST(ProcessUtility, ResultLineNamesStatusArgumentsAndBothPipes)
{
    ScopedCapture capture;
    shell("exit 0").wait();
    EXPECT_TRUE(capture.contains("runCommand file:///bin/sh done with status 0\nargs:\n-c exit 0\nstdout:\n(none)\nstderr:\n(none)"));

    capture.clear();
    shell("echo out; echo err >&2; exit 4").wait();
    EXPECT_TRUE(capture.contains("done with status 4\nargs:\n-c echo out; echo err >&2; exit 4\nstdout:\nout\n\nstderr:\nerr\n"));
}

TEST(ProcessUtility, WithoutTheLogFlagANormalEndLogsNothing)
{
    ScopedCapture capture;
    EXPECT_EQ(text(shell("printf quiet", std::nullopt, false).wait()), "out:quiet");
    EXPECT_TRUE(capture.records().empty());
}

TEST(ProcessUtility, WatchdogTerminatesAndDropsPartialOutput)
{
    ScopedCapture capture;
    // The shell waits for a child of its own: the terminate request reaches both, so the pipes close.
    auto result = shell("printf partial; sleep 60 & wait", 50ms).wait();
    EXPECT_EQ(text(result), "failed:1");
    EXPECT_TRUE(capture.contains("ProcessUtility watchdog terminate file:///bin/sh\n"));
    EXPECT_EQ(ProcessUtility::shared().runningCount(), 0u);
}

// A script that ignores the terminate request, and a child of it that does too: after a short
// grace both are killed, and the time-out is reported as any other: the watchdog's line and the
// command's failure.
TEST(ProcessUtility, WatchdogKillsACommandThatIgnoresTheTerminateRequest)
{
    ScopedCapture capture;
    const auto started = std::chrono::steady_clock::now();
    auto result = shell("trap '' TERM; printf partial; sleep 60 & wait", 50ms).wait();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_EQ(text(result), "failed:1");
    EXPECT_TRUE(capture.contains("ProcessUtility watchdog terminate file:///bin/sh\n"));
    EXPECT_EQ(ProcessUtility::shared().runningCount(), 0u);
}

TEST(ProcessUtility, TimeOutThatNeverPassesLetsTheCommandFinish)
{
    ScopedCapture capture;
    EXPECT_EQ(text(shell("printf done", 60s).wait()), "out:done");
    EXPECT_FALSE(capture.contains("watchdog"));
}

TEST(ProcessUtility, LaunchFailureCompletesOnceWithThePlatformError)
{
    ScopedCapture capture;
    CommandRun run("/nonexistent/tool", {"-json"}, 1s);
    ProcessResult result = run.wait();
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().process.has_value());
    EXPECT_FALSE(result.error().description.empty());
    EXPECT_EQ(run.calls(), 1);
    EXPECT_TRUE(capture.contains("runCommand file:///nonexistent/tool failed to start: "));
    EXPECT_EQ(ProcessUtility::shared().runningCount(), 0u);
}

TEST(ProcessUtility, ConcurrentCommandsEndIndependently)
{
    // The slow one waits for a file the fast one's completion writes, so it must end second.
    const std::string marker = quiven::test::temporaryFolder("qv-process-utility") + "/marker";
    CommandRun slow("/bin/sh", {"-c", "while [ ! -e \"$0\" ]; do sleep 0.01; done; printf slow", marker});
    CommandRun fast("/bin/sh", {"-c", "printf fast"});
    EXPECT_EQ(text(fast.wait()), "out:fast");
    EXPECT_EQ(ProcessUtility::shared().runningCount(), 1u);
    { std::FILE* f = std::fopen(marker.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    EXPECT_EQ(text(slow.wait()), "out:slow");
    EXPECT_EQ(fast.calls(), 1);
    EXPECT_EQ(slow.calls(), 1);
}

// Beyond the bound, commands wait in line without holding their callers, and start as running
// ones end: each completes once with its own outcome, a launch failure in line as well, and
// nothing is left running or waiting.
TEST(ProcessUtility, CommandsBeyondTheBoundWaitInLineAndEachEnds)
{
    const std::string marker = ::testing::TempDir() + "/process-utility-line";
    std::remove(marker.c_str());
    const std::string hold = "while [ ! -e \"$0\" ]; do sleep 0.01; done; printf \"$1\"";
    std::vector<CommandRun> held, queued;
    for (size_t i = 0; i < ProcessUtility::kMaxRunning; ++i)
        held.emplace_back("/bin/sh", std::vector<std::string>{"-c", hold, marker, "held" + std::to_string(i)});
    CommandRun missing("/nonexistent/tool", {});
    for (size_t i = 0; i <= ProcessUtility::kMaxRunning; ++i)
        queued.emplace_back("/bin/sh", std::vector<std::string>{"-c", "printf queued" + std::to_string(i)});
    EXPECT_EQ(ProcessUtility::shared().runningCount(), ProcessUtility::kMaxRunning);
    EXPECT_EQ(ProcessUtility::shared().waitingCount(), ProcessUtility::kMaxRunning + 2);
    EXPECT_EQ(missing.calls(), 0) << "a command in line has not been launched yet";
    { std::FILE* f = std::fopen(marker.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(text(held[i].wait()), "out:held" + std::to_string(i));
    EXPECT_EQ(text(missing.wait()), "failed:platform");
    for (size_t i = 0; i < queued.size(); ++i)
        EXPECT_EQ(text(queued[i].wait()), "out:queued" + std::to_string(i));
    for (const auto* runs : {&held, &queued})
        for (const auto& run : *runs)
            EXPECT_EQ(run.calls(), 1);
    EXPECT_EQ(missing.calls(), 1);
    EXPECT_EQ(ProcessUtility::shared().runningCount(), 0u);
    EXPECT_EQ(ProcessUtility::shared().waitingCount(), 0u);
    std::remove(marker.c_str());
}

TEST(ProcessUtility, LargeOutputDoesNotKeepTheCommandFromEnding)
{
    auto result = shell("head -c 16777216 /dev/zero", 60s, false).wait();
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->size(), size_t{16} << 20);
}

TEST(ProcessUtility, OwnErrorsUseTheGenericWording)
{
    EXPECT_EQ(ProcessFailure::of(ProcessError::commandFailed).localizedDescription(),
              "The operation couldn’t be completed. (quiven.ProcessError error 1.)");
    EXPECT_EQ((ProcessFailure{std::nullopt, "execvp failed"}).localizedDescription(), "execvp failed");
}

}  // namespace
}  // namespace quiven
