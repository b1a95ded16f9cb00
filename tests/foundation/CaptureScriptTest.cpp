// The capture script: the shipped one against the stand-in daemon, and scripts of the test's own
// for the ways a capture ends.
#include "foundation/ProcessFolder.h"
#include "foundation/host/AppLog.h"
#include "foundation/logs/CaptureScript.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/TempFolder.h"
#include "platform/oslog/OSLog.h"
#include "sim/server/Harness.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace quiven;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Receives the result of one capture, whichever thread delivers it. The completion keeps a pointer
// to this object, so the object has to outlive the capture.
struct Captured {
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    std::optional<std::string> archive;
    std::thread::id thread;

    CaptureCompletion completion()
    {
        // Notifying under the lock means wait() cannot return, and the object cannot go away,
        // while the condition variable is still in use.
        return [this](const std::optional<std::string>& a) {
            std::lock_guard l(m);
            ++calls;
            archive = a;
            thread = std::this_thread::get_id();
            cv.notify_all();
        };
    }
    std::optional<std::string> wait()
    {
        std::unique_lock l(m);
        // The count makes this work even if the completion ran before the wait. There is no limit
        // here: the tests rely on every capture completing exactly as promised, also after a
        // failure.
        cv.wait(l, [&] { return calls > 0; });
        return archive;
    }
};

// A resource folder holding the given capture script (none: no script at all).
class Capture : public ::testing::Test {
protected:
    void SetUp() override { processFolder(); }
    void TearDown() override { platform::bundle::installMain({}); }
    // Without a body the folder is made but no script is written. With executable set to false the
    // file can only be read, so starting it fails. A script from an earlier call is not deleted.
    void useScript(const std::optional<std::string>& body, bool executable = true)
    {
        fs::create_directories(resources());
        if (body) {
            TempFolder::writeFile(resources() + "/capture.sh", "#!/bin/sh\n" + *body + "\n");
            fs::permissions(resources() + "/capture.sh", executable ? fs::perms::owner_all : fs::perms::owner_read);
        }
        platform::bundle::installMain({"com.quiven.test", nlohmann::json::object(), resources(), ""});
    }
    std::string resources() const { return tmp.path() + "/resources"; }
    std::string output() const { return tmp.path() + "/capture-1"; }
    // Finds the record that sums up a finished process, with its status, arguments and output. The
    // result is empty if there is no such record.
    std::string doneLine(const platform::oslog::ScopedCapture& c) const
    {
        for (const auto& r : c.records())
            if (r.message.rfind("process " + resources() + "/capture.sh done with status ", 0) == 0)
                return r.message;
        return {};
    }
    TempFolder tmp;
};

}  // namespace

// useScript() is not called here, so no resource folder of the test's own stands in the way of the
// shipped script.
TEST_F(Capture, TheShippedScriptArchivesHostFactsAndTheStandInsState)
{
    auto harness = sim::Harness::start({platform::iokit::TransportKind::Socket, std::nullopt, false});
    ::setenv("QUIVEN_SIM_TOOL", QUIVEN_SIM_TOOL, 1);
    // Logged before the capture starts, so the line can be looked for in the archived log further
    // down.
    appLog().log("a line the capture should carry");
    Captured captured;
    platform::oslog::ScopedCapture log;
    runCaptureScript(output(), captured.completion());
    // The function after the comparison runs only if it fails; it then adds every captured log
    // line to the message.
    ASSERT_EQ(captured.wait(), output() + ".tgz") << [&] {
        std::string all;
        for (const auto& r : log.records())
            all += r.message + "\n";
        return all;
    }();
    // A capture that really ran completes on another thread, unlike the failures to start tested
    // below.
    EXPECT_NE(captured.thread, std::this_thread::get_id());

    const std::string unpacked = tmp.path() + "/unpacked";
    // tar changes into this folder before it unpacks, so the folder has to exist.
    fs::create_directories(unpacked);
    ASSERT_EQ(std::system(("tar -xzf '" + output() + ".tgz' -C '" + unpacked + "'").c_str()), 0);
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(unpacked))
        if (e.is_regular_file())
            files.push_back(fs::relative(e.path(), unpacked).string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"capture/log/unified.jsonl", "capture/mounts.txt", "capture/os-release.txt",
                                               "capture/sim-state.json", "capture/uname.txt"}));
    // Parsing is told not to throw. Broken content gives a value that is no object, and the next
    // line reports it as a failed check.
    auto state = nlohmann::json::parse(TempFolder::readFile(unpacked + "/capture/sim-state.json"), nullptr, false);
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["devices"].size(), 2u);
    EXPECT_NE(TempFolder::readFile(unpacked + "/capture/log/unified.jsonl").find("a line the capture should carry"),
              std::string::npos);
    // Nothing was left beside the archive.
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(tmp.path()))
        beside.push_back(e.path().filename().string());
    std::sort(beside.begin(), beside.end());
    // "unpacked" was made by this test, so the archive is all the capture may leave. Any working
    // folder must be gone by then.
    EXPECT_EQ(beside, (std::vector<std::string>{"capture-1.tgz", "unpacked"}));
}

TEST_F(Capture, TheArchivePathIsTheOnlyArgumentAndComesBackOnSuccess)
{
    // The script prints how many arguments it got and the first of them, then creates an empty
    // file at that path.
    useScript("printf '%s|%s' \"$#\" \"$1\"; : > \"$1\"");
    Captured captured;
    platform::oslog::ScopedCapture log;
    runCaptureScript("/tmp/x", captured.completion());
    EXPECT_EQ(captured.wait(), "/tmp/x.tgz");
    // The caller passes "/tmp/x" and the script sees "/tmp/x.tgz", so the ending is added before
    // the script runs. "1|" shows that this was the only argument.
    EXPECT_EQ(doneLine(log), "process " + resources() + "/capture.sh done with status 0\nargs:\n/tmp/x.tgz\nstdout:\n1|/tmp/x.tgz\nstderr:\n");
    fs::remove("/tmp/x.tgz");
}

TEST_F(Capture, AFailingScriptGivesNothingAndItsErrorsAreLogged)
{
    useScript("echo 'no room left' >&2; exit 1");
    Captured captured;
    platform::oslog::ScopedCapture log;
    runCaptureScript(output(), captured.completion());
    EXPECT_EQ(captured.wait(), std::nullopt);
    std::string line = doneLine(log);
    // The line break after the 1 belongs to the check, so a status such as 10 would not match.
    EXPECT_EQ(line.rfind("process " + resources() + "/capture.sh done with status 1\n", 0), 0u) << line;
    EXPECT_NE(line.find("\nstderr:\nno room left\n"), std::string::npos) << line;
}

TEST_F(Capture, AMissingOrUnstartableScriptCompletesBeforeReturning)
{
    struct Case {
        std::optional<std::string> script;
        // The order matters: the case without a script comes first, because the second case leaves
        // its file in the folder.
        std::string logged;
    } cases[] = {{std::nullopt, "failed to find capture script"}, {"exit 0", "process " + resources() + "/capture.sh failed to start: "}};
    for (const auto& c : cases) {
        useScript(c.script, false);
        Captured captured;
        platform::oslog::ScopedCapture log;
        runCaptureScript(output(), captured.completion());
        {
            // Looks at the result at once, without wait(), which would hide a completion that came
            // late. The thread has to be the caller's own.
            std::lock_guard l(captured.m);
            EXPECT_EQ(captured.calls, 1);
            EXPECT_EQ(captured.archive, std::nullopt);
            EXPECT_EQ(captured.thread, std::this_thread::get_id());
        }
        bool logged = false;
        for (const auto& r : log.records())
            logged = logged || r.message.rfind(c.logged, 0) == 0;
        EXPECT_TRUE(logged) << c.logged;
    }
}

TEST_F(Capture, OutputOfAnyLengthEndsAndIsLoggedInPart)
{
    // Ten times 1048576 bytes go to the error output first, then as many to the standard output.
    // That is far more than a pipe holds, so reading one stream to its end before the other would
    // leave the script blocked.
    useScript("head -c 10485760 /dev/zero | tr '\\0' e >&2; head -c 10485760 /dev/zero | tr '\\0' o; : > \"$1\"");
    Captured captured;
    platform::oslog::ScopedCapture log;
    runCaptureScript(output(), captured.completion());
    EXPECT_EQ(captured.wait(), output() + ".tgz");
    std::string line = doneLine(log);
    // Exactly 1048576 bytes are kept, followed by the note about the cut.
    EXPECT_NE(line.find(std::string(1048576, 'o') + "\n(output cut after 1048576 bytes)\nstderr:\n"), std::string::npos);
    // Two streams of 1048576 bytes make 2097152, which leaves about 100000 for the rest of the
    // line. The limit holds only if the error output is cut as well.
    EXPECT_LT(line.size(), 2200000u);
}

TEST_F(Capture, AScriptOverItsTimeLimitIsTerminatedAndGivesNothing)
{
    // The sleep is a child of the script and inherits its output pipes. Ending only the shell
    // would leave them open, and a capture that read on to their end would take up to 300 seconds.
    useScript("sleep 300 & wait $!; : > \"$1\"");
    Captured captured;
    platform::oslog::ScopedCapture log;
    runCaptureScript(output(), captured.completion(), 200ms);
    EXPECT_EQ(captured.wait(), std::nullopt);
    EXPECT_FALSE(fs::exists(output() + ".tgz"));
    EXPECT_TRUE(log.contains("process " + resources() + "/capture.sh still running after 200 ms: terminated"));
    // A process ended by a signal is logged with the signal's number, here 15 for SIGTERM.
    EXPECT_NE(doneLine(log).find("done with status 15\n"), std::string::npos);
}

TEST(CaptureTimeLimit, FiveMinutesUnlessSet)
{
    ::unsetenv("QUIVEN_CAPTURE_TIME_LIMIT");
    EXPECT_EQ(captureScriptTimeLimit(), std::chrono::minutes(5));
    // The setting is in seconds and may have a fraction: "0.5" gives 500 ms. Zero, a negative
    // number, a word, or a number with trailing text such as "10s" falls back to five minutes.
    const std::pair<const char*, std::chrono::milliseconds> cases[] = {
        {"30", 30s}, {"0.5", 500ms}, {"0", 5min}, {"-3", 5min}, {"ten", 5min}, {"10s", 5min}};
    for (const auto& [setting, limit] : cases) {
        ::setenv("QUIVEN_CAPTURE_TIME_LIMIT", setting, 1);
        EXPECT_EQ(captureScriptTimeLimit(), limit) << setting;
    }
}
