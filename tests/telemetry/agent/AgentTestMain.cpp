// The agent's tests run as the agent does on the development environment: the launch option
// "-cloud development", and a keychain, preferences and socket folder of the run's own.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/defaults/Defaults.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "support/TemporaryFolder.h"
#include "support/TestEnv.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    platform::dispatch::installQtMainExecutor();
    ::testing::InitGoogleTest(&argc, argv);
    // A death test's child runs in its parent's folders (it inherits their variables) and ends
    // without returning here, so it makes none of its own.
    if (GTEST_FLAG_GET(list_tests) || !GTEST_FLAG_GET(internal_run_death_test).empty())
        return RUN_ALL_TESTS();
    const std::filesystem::path folder =
        std::filesystem::path(quiven::test::requiredEnv("AGENT_TEST_DIR")) / ("run-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    for (const char* sub : {"defaults", "keychain"})
        std::filesystem::create_directories(folder / sub);
    ::setenv("QUIVEN_DEFAULTS_DIR", (folder / "defaults").c_str(), 1);
    ::setenv("QUIVEN_KEYCHAIN_DIR", (folder / "keychain").c_str(), 1);
    // The agent's socket is made in the runtime folder: a short one of the temporary folder keeps
    // its path within 108 bytes whatever the build folder's path.
    ::setenv("XDG_RUNTIME_DIR", quiven::test::temporaryFolder("qv-agent-run").c_str(), 1);
    const char* arguments[] = {argv[0], "-cloud", "development"};
    platform::defaults::Defaults::installArguments(3, arguments);
    const int status = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return status;
}
