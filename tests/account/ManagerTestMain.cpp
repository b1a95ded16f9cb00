// One mock cloud service for the whole run, started before anything reads the environment
// table: the table written here points every environment at it, and the app-group preferences
// live in a folder of the run's own.
#include "ManagerTest.h"

#include "platform/dispatch/QtMainExecutor.h"
#include "support/TestEnv.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

sim::cloud::CloudMock* ManagerTest::service = nullptr;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    platform::dispatch::installQtMainExecutor();
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    const std::filesystem::path folder =
        std::filesystem::path(quiven::test::requiredEnv("ACCOUNT_TEST_DIR")) / ("run-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "defaults");
    setenv("QUIVEN_DEFAULTS_DIR", (folder / "defaults").c_str(), 1);

    sim::cloud::ServiceOptions options;
    options.scenario = ManagerTest::scenario();
    options.redactLog = true;  // as the daemon keeps it: the tests check that it holds no secret
    auto mock = sim::cloud::CloudMock::start(options);
    if (!mock) {
        std::fprintf(stderr, "the mock cloud service did not start: %s\n", mock.error().c_str());
        return 1;
    }
    ManagerTest::service = mock->get();
    const nlohmann::json environment = {{"baseURL", (*mock)->apiBase()},
                                        {"authURL", (*mock)->authBase() + "v1/oidc/"},
                                        {"authUtilURL", (*mock)->authBase() + "v1/util/"},
                                        {"clientId", quiven::test::kClientId}};
    const auto table = folder / "environments.json";
    std::ofstream(table) << nlohmann::json{{"development", environment}, {"beta", environment},
                                           {"official", environment}, {"internal", environment}}
                                .dump();
    setenv("QUIVEN_CLOUD_ENVIRONMENTS", table.c_str(), 1);

    const int result = RUN_ALL_TESTS();
    ManagerTest::service = nullptr;
    mock->reset();
    std::filesystem::remove_all(folder);
    return result;
}
