// Two mock cloud services for the whole run, started before anything reads the environment
// table: the table written here (named by QUIVEN_CLOUD_ENVIRONMENTS) points the development
// environment at the plain one and beta at the one over TLS, whose CA it names as "caFile".
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "WebSocketTest.h"
#include "cloud/core/NetworkConfiguration.h"
#include "platform/dispatch/QtMainExecutor.h"

sim::cloud::CloudMock* WebSocketTest::plain = nullptr;
sim::cloud::CloudMock* WebSocketTest::tls = nullptr;
std::string WebSocketTest::tlsCaFile;
SimDevices* WebSocketTest::devices = nullptr;

namespace {

// Reads WebSocketTest::devices both directly and through scenario(), so that pointer must be set
// first. Without a service no test can run, so a failed start ends the process with status 1.
std::unique_ptr<sim::cloud::CloudMock> startMock(bool tls, const std::string& caFile)
{
    sim::cloud::ServiceOptions options;
    options.simState = WebSocketTest::devices->state();
    // Tests compare the authorization header with the full token, which a redacted log could not
    // show.
    options.redactLog = false;
    options.scenario = WebSocketTest::scenario();
    options.tls = tls;
    options.caFile = caFile;
    auto mock = sim::cloud::CloudMock::start(options);
    if (!mock) {
        std::fprintf(stderr, "the mock cloud service did not start: %s\n", mock.error().c_str());
        std::exit(1);
    }
    return std::move(*mock);
}

nlohmann::json environment(const sim::cloud::CloudMock& mock)
{
    return {{"baseURL", mock.apiBase()},
            {"authURL", mock.authBase() + "v1/oidc/"},
            {"authUtilURL", mock.authBase() + "v1/util/"},
            {"clientId", kClient}};
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    platform::dispatch::installQtMainExecutor();
    ::testing::InitGoogleTest(&argc, argv);

    // Declared before the mocks, so it is destroyed after them.
    SimDevices simDevices;
    WebSocketTest::devices = &simDevices;
    const char* folder = std::getenv("QUIVEN_WEBSOCKET_TEST_DIR");
    // The process id keeps the files of runs going on at the same time apart.
    const std::filesystem::path dir = std::filesystem::path(folder ? folder : ".") / ("run-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    WebSocketTest::tlsCaFile = (dir / "cloud-ca.pem").string();
    auto plain = startMock(false, "");
    auto tls = startMock(true, WebSocketTest::tlsCaFile);
    WebSocketTest::plain = plain.get();
    WebSocketTest::tls = tls.get();

    const std::filesystem::path table = dir / "environments.json";
    // The temporary stream is closed at the end of this statement, so the table is complete on
    // disk before the variable names it. The official and internal entries lead to the plain mock
    // too, so choosing either still stays on this machine.
    std::ofstream(table) << nlohmann::json{{"development", environment(*plain)},
                                           {"beta", environment(*tls)},
                                           {"official", environment(*plain)},
                                           {"internal", environment(*plain)},
                                           {"caFile", WebSocketTest::tlsCaFile}}
                                .dump();
    setenv("QUIVEN_CLOUD_ENVIRONMENTS", table.c_str(), 1);
    quiven::NetworkConfiguration::shared().setEnvironment(quiven::NetworkEnvironment::development);
    const int result = RUN_ALL_TESTS();
    // Taken down in reverse: the shared pointers are cleared before their mocks go, and the mocks
    // stop before the folder with the CA file is removed.
    WebSocketTest::plain = WebSocketTest::tls = nullptr;
    plain.reset();
    tls.reset();
    std::filesystem::remove_all(dir);
    return result;
}
