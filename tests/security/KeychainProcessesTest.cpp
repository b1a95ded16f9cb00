// The three programs share one keychain: these tests run the helper program beside the test.
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"

#include "platform/security/KeychainSandbox.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace quiven;

namespace {

// Starts the helper and returns without waiting; the pid must be passed to waitFor to collect the
// exit code.
pid_t spawnHelper(std::vector<std::string> args)
{
    // The program path becomes argv[0]. It goes in before any pointer is taken, since inserting
    // moves the strings and would leave earlier pointers dangling.
    args.insert(args.begin(), KEYCHAIN_HELPER);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, KEYCHAIN_HELPER, nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

int waitFor(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // A helper killed by a signal gives -1, so a crash can't pass for exit code 0 or 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runHelper(std::vector<std::string> args)
{
    return waitFor(spawnHelper(std::move(args)));
}

}  // namespace

class KeychainProcessesTest : public KeychainSandbox {};

TEST_F(KeychainProcessesTest, PasswordSavedByOneProgramIsReadByAnother)
{
    ASSERT_EQ(runHelper({"save", "guid-7", "s3cret"}), 0);
    EXPECT_EQ(KeychainPersistence::getFromKeychain("guid-7", KeychainItem::password).value(), "s3cret");

    ASSERT_TRUE(KeychainPersistence::saveToKeychain("changed", "guid-7", KeychainItem::password));
    EXPECT_EQ(runHelper({"check", "guid-7", "changed"}), 0);
    // The helper's check exits with 1 on a different value, so the 0 above does depend on the
    // text.
    EXPECT_EQ(runHelper({"check", "guid-7", "s3cret"}), 1);
}

TEST_F(KeychainProcessesTest, ConcurrentSavesFromThreeProgramsLoseNothing)
{
    constexpr int kPerProcess = 150;
    std::vector<pid_t> children;
    for (const char* prefix : {"alpha", "beta", "gamma"})
        children.push_back(spawnHelper({"save-many", prefix, std::to_string(kPerProcess)}));
    // The three were started before the first wait, so their saves can overlap. Reading starts
    // after the last has ended and expects 450 items, alpha-0 to gamma-149.
    for (pid_t child : children)
        EXPECT_EQ(waitFor(child), 0);
    for (const char* prefix : {"alpha", "beta", "gamma"})
        for (int i = 0; i < kPerProcess; ++i) {
            auto value = KeychainPersistence::getFromKeychain(std::string(prefix) + "-" + std::to_string(i),
                                                              KeychainItem::password);
            ASSERT_TRUE(value) << prefix << i;
            EXPECT_EQ(*value, "value-" + std::to_string(i));
        }
}
