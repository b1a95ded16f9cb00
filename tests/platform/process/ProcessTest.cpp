// The process runner: both pipes read while the child runs, the end reported once on a thread
// of the runner's own, a start failure before launch returns, output kept up to a limit.
#include "platform/process/Process.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using platform::process::Process;
using platform::process::Termination;

namespace {

// What the termination handler saw.
struct Ended {
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    std::optional<Termination> termination;
    std::thread::id thread;
    std::vector<std::string> arguments;

    Process::TerminationHandler handler()
    {
        return [this](const Process& p, const Termination& t) {
            std::lock_guard l(m);
            ++calls;
            termination = t;
            thread = std::this_thread::get_id();
            arguments = p.arguments();
            cv.notify_all();
        };
    }
    Termination wait()
    {
        std::unique_lock l(m);
        cv.wait(l, [&] { return calls > 0; });
        return *termination;
    }
};

Process::Options shell(const std::string& script)
{
    Process::Options o;
    o.executable = "/bin/sh";
    o.arguments = {"-c", script};
    return o;
}

// Waits for a process that is not our child to end (its pidfd turns readable).
bool endsWithin(pid_t pid, int ms)
{
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0)
        return true;  // already gone
    pollfd p{static_cast<int>(fd), POLLIN, 0};
    int r = ::poll(&p, 1, ms);
    ::close(static_cast<int>(fd));
    return r == 1;
}

}  // namespace

TEST(Process, BothPipesAreReadWhileTheChildRuns)
{
    // 10 MiB on each pipe, the error pipe first: a runner that read one pipe at a time, or only
    // after the end, would leave the child blocked on a full pipe.
    Ended ended;
    auto p = Process::launch(shell("head -c 10485760 /dev/zero >&2; head -c 10485760 /dev/zero; exit 3"),
                             ended.handler());
    ASSERT_TRUE(p) << p.error().localizedDescription;
    Termination t = ended.wait();
    (*p)->waitUntilExit();
    EXPECT_EQ(t.reason, Termination::Reason::exit);
    EXPECT_EQ(t.status, 3);
    EXPECT_EQ(t.standardOutput.size(), 10485760u);
    EXPECT_EQ(t.standardError.size(), 10485760u);
    EXPECT_FALSE(t.outputTruncated || t.errorTruncated);
    EXPECT_FALSE((*p)->isRunning());
    EXPECT_EQ(ended.calls, 1);
    EXPECT_NE(ended.thread, std::this_thread::get_id());
    EXPECT_EQ(ended.arguments, (std::vector<std::string>{"-c", (*p)->arguments()[1]}));
}

TEST(Process, AStartThatFailsIsReportedBeforeLaunchReturns)
{
    for (std::string path : {"/nonexistent/tool", "/etc/hostname", "/tmp"}) {
        Ended ended;
        Process::Options o;
        o.executable = path;
        auto p = Process::launch(o, ended.handler());
        ASSERT_FALSE(p) << path;
        EXPECT_FALSE(p.error().localizedDescription.empty());
        std::lock_guard l(ended.m);
        EXPECT_EQ(ended.calls, 0);
    }
}

TEST(Process, OutputBeyondTheLimitIsReadAndDropped)
{
    Ended ended;
    Process::Options o = shell("printf 'abcdefghij'; printf '0123456789012345' >&2");
    o.outputLimit = 4;
    auto p = Process::launch(o, ended.handler());
    ASSERT_TRUE(p);
    Termination t = ended.wait();
    EXPECT_EQ(t.standardOutput, "abcd");
    EXPECT_EQ(t.standardError, "0123");
    EXPECT_TRUE(t.outputTruncated);
    EXPECT_TRUE(t.errorTruncated);
}

TEST(Process, EnvironmentAddsToThisProcesssOwn)
{
    ::setenv("QV_PROCESS_TEST_OWN", "kept", 1);
    Ended ended;
    Process::Options o = shell("printf '%s %s' \"$QV_PROCESS_TEST_OWN\" \"$QV_PROCESS_TEST_ADDED\"");
    o.environment = {{"QV_PROCESS_TEST_ADDED", "a b"}};
    ASSERT_TRUE(Process::launch(o, ended.handler()));
    EXPECT_EQ(ended.wait().standardOutput, "kept a b");
}

TEST(Process, TerminateEndsTheChildAsAnUncaughtSignal)
{
    struct Case {
        bool group;
        bool grandchildEnds;
    } cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases) {
        // The shell tells the id of its own child through a pipe of ours (the runner hands the
        // output over only at the end).
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        Ended ended;
        Process::Options o = shell("sleep 300 & echo $! >&" + std::to_string(fds[1]) + "; wait $!");
        o.ownProcessGroup = c.group;
        auto p = Process::launch(o, ended.handler());
        ::close(fds[1]);
        ASSERT_TRUE(p);
        EXPECT_TRUE((*p)->isRunning());
        EXPECT_GT((*p)->processIdentifier(), 0);
        char buf[32] = {};
        ASSERT_GT(::read(fds[0], buf, sizeof buf - 1), 0);
        ::close(fds[0]);
        pid_t grandchild = static_cast<pid_t>(std::stol(buf));
        (*p)->terminate();
        Termination t = ended.wait();
        EXPECT_EQ(t.reason, Termination::Reason::uncaughtSignal);
        EXPECT_EQ(t.status, SIGTERM);
        EXPECT_FALSE((*p)->isRunning());
        (*p)->terminate();  // after the end: nothing
        if (c.grandchildEnds) {
            EXPECT_TRUE(endsWithin(grandchild, 20000));
        } else {
            EXPECT_FALSE(endsWithin(grandchild, 0));
            ::kill(grandchild, SIGKILL);
        }
    }
}
