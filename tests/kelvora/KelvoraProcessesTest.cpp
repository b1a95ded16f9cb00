// Two programs, each with its own Kelvora manager, on the one keychain.
#include "kelvora/Kelvora.h"
#include "kelvora/KelvoraManager.h"

#include "KelvoraTestSupport.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace quiven;
using namespace quiven::kelvora_test;

namespace {

int runHelper(std::vector<std::string> args)
{
    args.insert(args.begin(), {KELVORA_HELPER, kTeamIDPrefix});
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, KELVORA_HELPER, nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

class KelvoraProcessesTest : public KelvoraSandbox {
protected:
    KelvoraManager manager;

    bool keysOf(const std::string& label) { return manager.keyPairCheck(manager.passkeyConfig(label).value()); }
};

TEST_F(KelvoraProcessesTest, ARecordSavedHereIsSeenAndDeletedThere)
{
    const std::string label = KelvoraManager::projectKeyLabel("user-1", "project-1");
    ASSERT_TRUE((Kelvora{label, KelvoraDTO{"kv-7", "token"}}.save(KeychainMode::app)));
    ASSERT_TRUE(manager.passkeyManager().createKeyPair(manager.passkeyConfig(label).value()));

    EXPECT_EQ(runHelper({"check", "user-1", "project-1", "kv-7"}), 0);
    EXPECT_EQ(runHelper({"delete", "user-1", "project-1"}), 0);

    EXPECT_FALSE(Kelvora::load("user-1", "project-1", KeychainMode::app));
    EXPECT_FALSE(keysOf(label));
    EXPECT_EQ(manager.deleteKelvora("user-1", "project-1"), false);
    EXPECT_EQ(runHelper({"delete", "user-1", "project-1"}), 3);
}

TEST_F(KelvoraProcessesTest, ARecordSavedThereIsSeenAndDeletedHere)
{
    ASSERT_EQ(runHelper({"save", "user-2", "project-1", "kv-8"}), 0);
    auto record = Kelvora::load("user-2", "project-1", KeychainMode::app);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->kelvoraDTO.id, "kv-8");
    EXPECT_TRUE(keysOf(record->keychainLabel));
    // Another user of the same project has no record.
    EXPECT_FALSE(Kelvora::load("user-1", "project-1", KeychainMode::app));

    EXPECT_EQ(manager.deleteKelvora("user-2", "project-1"), true);
    EXPECT_EQ(runHelper({"check", "user-2", "project-1", "kv-8"}), 1);
    EXPECT_FALSE(keysOf(record->keychainLabel));
}
