// One mock cloud service for the whole run, started before anything reads the environment
// table: the table that points the development environment at it is written here and named by
// QUIVEN_CLOUD_ENVIRONMENTS, so the clients reach the mock's API on its own free port.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "ApiTest.h"
#include "platform/dispatch/QtMainExecutor.h"

sim::cloud::CloudMock* ApiTest::service = nullptr;
SimDevices* ApiTest::devices = nullptr;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    platform::dispatch::installQtMainExecutor();
    ::testing::InitGoogleTest(&argc, argv);

    SimDevices simDevices;
    ApiTest::devices = &simDevices;
    sim::cloud::ServiceOptions options;
    options.simState = simDevices.state();
    options.redactLog = false;
    options.scenario = ApiTest::scenario();
    auto mock = sim::cloud::CloudMock::start(options);
    if (!mock) {
        std::fprintf(stderr, "the mock cloud service did not start: %s\n", mock.error().c_str());
        return 1;
    }
    ApiTest::service = mock->get();

    const char* folder = std::getenv("QUIVEN_API_TEST_DIR");
    const std::filesystem::path table = std::filesystem::path(folder ? folder : ".") / ("environments-" + std::to_string(getpid()) + ".json");
    nlohmann::json environment = {{"baseURL", (*mock)->apiBase()},
                                  {"authURL", (*mock)->authBase() + "v1/oidc/"},
                                  {"authUtilURL", (*mock)->authBase() + "v1/util/"},
                                  {"clientId", kClient}};
    {
        std::ofstream out(table);
        // Beta answers on the sign-in listener, so a test sees which environment is stored.
        nlohmann::json beta = environment;
        beta["baseURL"] = (*mock)->authBase();
        out << nlohmann::json{{"development", environment}, {"beta", beta}, {"official", environment},
                              {"internal", environment}}.dump();
    }
    setenv("QUIVEN_CLOUD_ENVIRONMENTS", table.c_str(), 1);
    quiven::NetworkConfiguration::shared().setEnvironment(quiven::NetworkEnvironment::development);
    const int result = RUN_ALL_TESTS();
    ApiTest::service = nullptr;
    mock->reset();
    std::filesystem::remove(table);
    return result;
}
