// One instance per session: the lock in the session's runtime folder, the line a later instance
// sends the running one, what the workspace calls running; and the command line's standard
// options and display check.
#include "platform/session/CommandLine.h"
#include "platform/session/InstanceLock.h"
#include "platform/workspace/Workspace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::session::InstanceLock;

namespace {

// A runtime folder of the test's own, short whatever TMPDIR is (the socket's path must fit).
class Session : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the six X's, so the pattern must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/qv-ses-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        runtime = pattern;
        // The value is copied into a string before setenv, which may invalidate getenv's pointer.
        // A variable that was unset is kept as nullopt, apart from one set to nothing.
        const char* previous = std::getenv("XDG_RUNTIME_DIR");
        saved = previous ? std::optional<std::string>(previous) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so later tests would see this folder if it
        // stayed. A variable that was unset is removed again, not set to an empty value.
        if (saved)
            ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        // With an error code remove_all reports a failure here instead of throwing, so a leftover
        // folder does not fail the test.
        std::error_code ec;
        fs::remove_all(runtime, ec);
    }
    fs::path runtime;
    std::optional<std::string> saved;
};

TEST_F(Session, OneHolderAtATimeAndTheLockGoesWithIt)
{
    // The folder follows XDG_RUNTIME_DIR: with /tmp/qv-ses-abc123 there, the answer is
    // /tmp/qv-ses-abc123/quiven/instance.
    EXPECT_EQ(platform::session::instanceFolder(), (runtime / "quiven/instance").string());
    EXPECT_FALSE(InstanceLock::isHeld("com.quiven.app.login"));
    {
        // The lock lives as long as this object. The inner block ends it, and the checks after the
        // block depend on that.
        auto first = InstanceLock::acquire("com.quiven.app.login");
        ASSERT_TRUE(first) << first.error().reason;
        EXPECT_TRUE(InstanceLock::isHeld("com.quiven.app.login"));
        EXPECT_FALSE(InstanceLock::isHeld("com.quiven.app.quivenApp")) << "each program has its own";
        // A second taker (a lock of its own open file, as another process has) is refused.
        const auto second = InstanceLock::acquire("com.quiven.app.login");
        ASSERT_FALSE(second);
        // A held lock has its own failure kind, so a caller can tell it from a folder or name that
        // cannot be used, which gives unavailable.
        EXPECT_EQ(second.error().failure, InstanceLock::Failure::heldByAnother);
        // The folders are this user's alone.
        struct stat st {};
        ASSERT_EQ(::stat((runtime / "quiven/instance").c_str(), &st), 0);
        // The mask drops the file type bits that st_mode also carries, leaving the permissions to
        // compare.
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        // Another session (another runtime folder) has locks of its own.
        const fs::path other = runtime / "other";
        fs::create_directories(other);
        // create_directories leaves whatever the umask allows, such as 0755 with a umask of 022,
        // so the folder is narrowed to its owner as a runtime folder should be.
        fs::permissions(other, fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
        // The first lock is still held here, so a free answer shows that the folder is looked up
        // anew from the environment at this call.
        EXPECT_FALSE(InstanceLock::isHeld("com.quiven.app.login"));
        auto elsewhere = InstanceLock::acquire("com.quiven.app.login");
        EXPECT_TRUE(elsewhere);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    EXPECT_FALSE(InstanceLock::isHeld("com.quiven.app.login"));
    // The identifier can be taken again after its holder has gone, whatever that holder left in
    // the folder. This lock is a temporary and ends with the statement.
    EXPECT_TRUE(InstanceLock::acquire("com.quiven.app.login"));
}

TEST_F(Session, AFolderOthersCanEnterOrANameThatLeavesItIsRefused)
{
    // The folder is made before acquire is called, so the test covers one that already exists and
    // not just one that acquire makes itself.
    fs::create_directories(runtime / "quiven/instance");
    // The mode becomes 0770: the group can enter, which is enough for a refusal.
    fs::permissions(runtime / "quiven/instance", fs::perms::owner_all | fs::perms::group_all);
    const auto open = InstanceLock::acquire("com.quiven.app.login");
    ASSERT_FALSE(open);
    EXPECT_EQ(open.error().failure, InstanceLock::Failure::unavailable);
    // A bad name gives the same failure kind, so the reason text is what shows that the
    // permissions were the cause.
    EXPECT_NE(open.error().reason.find("open to other users"), std::string::npos) << open.error().reason;
    // The folder is put right first, so the refusals below can come from the name alone.
    fs::permissions(runtime / "quiven/instance", fs::perms::owner_all);
    // The identifier becomes part of a file name in the folder, as the .sock path in the next test
    // shows. A name like ".." or one with a slash would point somewhere else.
    for (const std::string bad : {"", "..", "a/b"}) {
        const auto refused = InstanceLock::acquire(bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().failure, InstanceLock::Failure::unavailable) << bad;
    }
}

TEST_F(Session, TheRunningInstanceHearsALaterOne)
{
    auto lock = InstanceLock::acquire("com.quiven.app.quivenApp");
    ASSERT_TRUE(lock) << lock.error().reason;
    // Nobody listens yet and nobody holds another program's lock: nothing is taken.
    EXPECT_FALSE(InstanceLock::sendToRunning("com.quiven.app.login", "show-window", 200));
    // The mutex guards heard, since the callback may run on another thread while this one sends
    // and waits.
    std::mutex m;
    std::condition_variable changed;
    std::vector<std::string> heard;
    std::string failure;
    ASSERT_TRUE(lock->listen(
        [&](const std::string& message) {
            std::lock_guard l(m);
            heard.push_back(message);
            changed.notify_all();
        },
        &failure))
        << failure;
    EXPECT_TRUE(InstanceLock::sendToRunning("com.quiven.app.quivenApp", "show-window"));
    EXPECT_TRUE(InstanceLock::sendToRunning("com.quiven.app.quivenApp", "again"));
    // A message is one line, so text with a line break inside is refused and not split in two.
    EXPECT_FALSE(InstanceLock::sendToRunning("com.quiven.app.quivenApp", "two\nlines"));
    std::unique_lock l(m);
    // The predicate is checked under the mutex before any waiting, so messages that came earlier
    // are not missed. It asks for exactly two: had the refused text arrived as well, the wait
    // could run out with three.
    ASSERT_TRUE(changed.wait_for(l, std::chrono::seconds(20), [&] { return heard.size() == 2; }));
    EXPECT_EQ(heard, (std::vector<std::string>{"show-window", "again"}));
    // The callback takes this mutex, so it is released before the listening lock is ended.
    // Otherwise a callback still running could not finish.
    l.unlock();
    // Once it ends its socket goes with its lock.
    lock = std::unexpected(InstanceLock::Error{InstanceLock::Failure::unavailable, ""});
    // Assigning the error destroyed the InstanceLock inside lock. That also ends the listening
    // before the locals its callback refers to go out of scope.
    EXPECT_FALSE(fs::exists(runtime / "quiven/instance/com.quiven.app.quivenApp.sock"));
    EXPECT_FALSE(InstanceLock::sendToRunning("com.quiven.app.quivenApp", "show-window", 200));
}

// What the workspace calls running, for this system's programs: the lock of this session held,
// whatever else runs the same executable.
TEST_F(Session, TheCompanionCheckIsTheLock)
{
    // The program is known by the last part of its path: different folders, or no folder at all,
    // make no difference. quiven-sim has no identifier and gives nullopt.
    const struct {
        const char* executable;
        std::optional<std::string> identifier;
    } programs[] = {
        {"/usr/bin/quiven-utility", "com.quiven.app.quivenApp"},
        {"/opt/build/bin/quiven-status", "com.quiven.app.login"},
        {"vorcast-service", "com.quiven.VorcastService"},
        {"/usr/bin/quiven-sim", std::nullopt},
    };
    for (const auto& program : programs)
        EXPECT_EQ(platform::session::instanceIdentifier(program.executable), program.identifier) << program.executable;

    platform::workspace::Workspace workspace;
    std::vector<std::string> launched;
    // The launcher notes the path and reports success without starting a process, so
    // openApplication can be checked without the program being installed.
    workspace.setLauncher([&](const std::string& executable) {
        launched.push_back(executable);
        return true;
    });
    const std::string status = "/opt/quiven/bin/quiven-status";
    EXPECT_FALSE(workspace.isRunning(status));
    EXPECT_EQ(workspace.openApplication(status), platform::workspace::Workspace::OpenResult::launched);
    // The test process takes the lock itself. No quiven-status process exists, yet the workspace
    // must now call it running.
    auto lock = InstanceLock::acquire("com.quiven.app.login");
    ASSERT_TRUE(lock);
    EXPECT_TRUE(workspace.isRunning(status));
    EXPECT_EQ(workspace.openApplication(status), platform::workspace::Workspace::OpenResult::alreadyRunning);
    // One entry after two calls of openApplication: the second found the lock held and never
    // reached the launcher.
    EXPECT_EQ(launched, std::vector<std::string>{status});
}

TEST(CommandLine, StandardOptionsAndTheDisplay)
{
    // The --version case stands behind another option and its value, so the search must go on past
    // arguments it does not know. Unknown options alone give nullopt.
    const struct {
        std::vector<const char*> arguments;
        std::optional<platform::session::StandardOption> option;
    } cases[] = {
        {{"quiven-utility"}, std::nullopt},
        {{"quiven-utility", "--help"}, platform::session::StandardOption::help},
        {{"quiven-utility", "-h"}, platform::session::StandardOption::help},
        {{"quiven-status", "-selfTest", "/tmp/x", "--version"}, platform::session::StandardOption::version},
        {{"vorcast-service", "-cloud", "development"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The vector has no closing null pointer, so standardOption has to stop at the count it is
        // given.
        std::vector<char*> argv;
        for (const char* argument : c.arguments)
            argv.push_back(const_cast<char*>(argument));
        EXPECT_EQ(platform::session::standardOption(int(argv.size()), argv.data()), c.option) << c.arguments.back();
    }

    // The three variables are cleared for the whole process, so their values are kept here to be
    // put back at the end.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        ::unsetenv(name);
    }
    EXPECT_FALSE(platform::session::hasDisplay());
    // One variable is set at a time while the other two stay unset, so each is shown to be enough
    // by itself. An empty value counts as no display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        ::setenv(name, "", 1);
        EXPECT_FALSE(platform::session::hasDisplay()) << name << " empty";
        ::setenv(name, "x", 1);
        EXPECT_TRUE(platform::session::hasDisplay()) << name;
        ::unsetenv(name);
    }
    // The loop above left all three unset, so those that had no value before need nothing more.
    for (const auto& [name, value] : saved)
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
}

}  // namespace
