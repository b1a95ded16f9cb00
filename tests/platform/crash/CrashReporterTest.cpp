// The crash reporter's stand-in: the report a crashing program leaves, what the next start
// hands to the before-send hook, and which DSNs it takes.
#include "platform/crash/CrashDsn.h"
#include "platform/crash/CrashErrors.h"
#include "platform/crash/CrashReport.h"
#include "platform/crash/CrashReporter.h"
#include "platform/oslog/OSLog.h"
#include "platform/crash/CrashHelper.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>

using namespace platform::crash;

namespace {

// Starts the reporter with a hook that keeps and drops every event: nothing listens on port 1,
// and nothing is sent.
std::vector<CrashEvent> startDroppingEverything()
{
    std::vector<CrashEvent> seen;
    start([&](Options& options) {
        options.dsn = "https://0123456789abcdef0123456789abcdef@127.0.0.1:1/7";
        options.beforeSend = [&](CrashEvent event) -> std::optional<CrashEvent> {
            seen.push_back(event);
            return std::nullopt;
        };
    });
    return seen;
}

}  // namespace

TEST(CrashReporter, AProgramDyingOfASignalLeavesOneReportWithABacktrace)
{
    const std::pair<const char*, int> cases[] = {
        {"SIGSEGV", SIGSEGV}, {"SIGBUS", SIGBUS}, {"SIGILL", SIGILL}, {"SIGFPE", SIGFPE}, {"SIGABRT", SIGABRT}};
    for (const auto& [name, signal] : cases) {
        crashtest::Folders folders;
        folders.use();
        const crashtest::Ended ended = crashtest::runHelper(name);
        ASSERT_GT(ended.pid, 0);
        ASSERT_TRUE(WIFSIGNALED(ended.status)) << name;
        EXPECT_EQ(WTERMSIG(ended.status), signal) << name;

        const auto pending = CrashReport::pending(folders.reports());
        ASSERT_EQ(pending.size(), 1u) << name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folders.reports()), std::filesystem::directory_iterator()), 1)
            << "a partial report is left";
        auto report = CrashReport::read(pending[0]);
        ASSERT_TRUE(report) << name;
        const CrashEvent& e = report->event;
        EXPECT_EQ(e.signal, signal);
        EXPECT_EQ(e.signalName, name);
        EXPECT_EQ(e.pid, ended.pid);
        EXPECT_EQ(std::filesystem::path(e.program).filename(), "crash_helper");
        EXPECT_EQ(e.version, "1.2.3");
        EXPECT_EQ(e.address.size(), 18u);
        EXPECT_FALSE(e.serverName.empty());
        EXPECT_FALSE(e.user.empty());
        ASSERT_GE(e.backtrace.size(), 2u);
        bool inHelper = false;
        for (const std::string& frame : e.backtrace)
            inHelper = inHelper || frame.find("crash_helper") != std::string::npos;
        EXPECT_TRUE(inHelper);
        if (signal == SIGSEGV) {
            EXPECT_EQ(e.address, "0x0000000000000000");
        }
    }
}

TEST(CrashReporter, NextStartHandsEachReportWithItsLogLinesToTheHook)
{
    crashtest::Folders folders;
    folders.use();
    platform::oslog::setStoreDirectory(folders.log());
    ASSERT_GT(crashtest::runHelper("SIGSEGV").pid, 0);
    ASSERT_GT(crashtest::runHelper("SIGABRT").pid, 0);
    ASSERT_EQ(CrashReport::pending(folders.reports()).size(), 2u);

    const std::vector<CrashEvent> seen = startDroppingEverything();
    ASSERT_EQ(seen.size(), 2u);
    std::set<std::string> names = {seen[0].signalName, seen[1].signalName};
    EXPECT_EQ(names, (std::set<std::string>{"SIGSEGV", "SIGABRT"}));
    for (const CrashEvent& e : seen) {
        ASSERT_FALSE(e.logs.empty());
        EXPECT_EQ(e.logs.back(), "helper's last words before the crash");
    }
    EXPECT_FALSE(isSending());
    EXPECT_TRUE(CrashReport::pending(folders.reports()).empty());
}

TEST(CrashReporter, ANonFatalErrorBecomesAReportThatTheNextStartHandsOn)
{
    crashtest::Folders folders;
    folders.use();
    ScopedErrorCapture captured;
    start({});
    captureError("scrub decode failed: $.live: expected an integer,\nfound text");
    const std::string expected = "scrub decode failed: $.live: expected an integer, found text";
    EXPECT_EQ(captured.errors(), std::vector<std::string>{expected});
    const auto pending = CrashReport::pending(folders.reports());
    ASSERT_EQ(pending.size(), 1u);
    auto report = CrashReport::read(pending[0]);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->event.error, expected);
    EXPECT_EQ(report->event.signal, 0);
    EXPECT_EQ(report->event.pid, ::getpid());
    EXPECT_FALSE(report->event.backtrace.empty());

    const std::vector<CrashEvent> seen = startDroppingEverything();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].toJson()["error"], expected);
}

TEST(CrashReporter, DsnForms)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://0123456789abcdef0123456789abcdef@crash.example.org/42", true},
        {"https://0123456789abcdef0123456789abcdef@127.0.0.1:8443/7", true},
        {"http://0123456789abcdef0123456789abcdef@crash.example.org/42", false},
        {"https://0123456789ABCDEF0123456789ABCDEF@crash.example.org/42", false},
        {"https://0123456789abcdef@crash.example.org/42", false},
        {"https://0123456789abcdef0123456789abcdef:secret@crash.example.org/42", false},
        {"https://0123456789abcdef0123456789abcdef@crash.example.org/api", false},
        {"https://crash.example.org/42", false},
        {"not a dsn", false},
    };
    for (const auto& [dsn, valid] : cases)
        EXPECT_EQ(CrashDsn::parse(dsn).has_value(), valid) << dsn;
    auto parsed = CrashDsn::parse("https://0123456789abcdef0123456789abcdef@127.0.0.1:8443/7");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->endpoint, "https://127.0.0.1:8443/7");
    EXPECT_EQ(parsed->key, "0123456789abcdef0123456789abcdef");
}
