// One mock cloud service over TLS for the whole run, started before anything reads the
// environment table, which points every environment at it and names its authority.
#include "Roads.h"

#include "cloud/core/NetworkConfiguration.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "support/MockEnvironments.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

// Borrowed: main keeps the service in started and sets this before the tests run.
sim::cloud::CloudMock* Roads::mock = nullptr;
std::string Roads::caFile;

using nlohmann::json;

void Roads::SetUp()
{
    mock->control({{"op", "inject"}, {"clear", true}});
    present("good");
    // since_ starts at 0 for each test, so this first look reads past what earlier tests left in
    // the log.
    logged();
}

void Roads::TearDown()
{
    mock->control({{"op", "inject"}, {"clear", true}});
    mock->control({{"op", "release"}});
    present("good");
}

void Roads::inject(json injection)
{
    injection["op"] = "inject";
    const json answer = mock->control(injection);
    // The assertion leaves this helper alone; the test itself goes on after it.
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
}

void Roads::present(const std::string& certificate)
{
    const json answer = mock->control({{"op", "tls"}, {"certificate", certificate}});
    ASSERT_EQ(answer.value("certificate", ""), certificate) << answer.dump();
}

std::vector<json> Roads::logged(const std::string& listener)
{
    std::vector<json> out;
    const json log = mock->control({{"op", "log"}, {"since", since_}});
    for (const json& e : log["entries"]) {
        // Moves on for entries of the other listener as well, so a look at one listener uses up
        // both. With entries 5 (auth) and 6 (api), logged("api") returns 6, and 5 isn't offered
        // again.
        since_ = std::max(since_, e["seq"].get<uint64_t>());
        if (listener.empty() || e["listener"] == listener)
            out.push_back(e);
    }
    return out;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    platform::dispatch::installQtMainExecutor();
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no service, so none is started.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    const std::string folder = quiven::test::temporaryFolder("qv-cloud-roads");
    Roads::caFile = folder + "/cloud-ca.pem";
    sim::cloud::ServiceOptions options;
    // The roads compare bodies and credentials with what was sent, which a redacted log would not
    // hold.
    options.redactLog = false;
    options.tls = true;
    options.caFile = Roads::caFile;
    auto started = sim::cloud::CloudMock::start(options);
    if (!started) {
        std::fprintf(stderr, "the mock cloud service did not start: %s\n", started.error().c_str());
        return 1;
    }
    Roads::mock = started->get();
    quiven::test::pointEnvironmentsAt(*Roads::mock, folder + "/environments.json", quiven::test::kMockClientId,
                                      Roads::caFile);
    ::setenv("QUIVEN_CRASH_CA_FILE", Roads::caFile.c_str(), 1);
    quiven::NetworkConfiguration::shared().setEnvironment(quiven::NetworkEnvironment::development);

    const int result = RUN_ALL_TESTS();
    // The service stops before its folder, which holds the authority file, is removed. The error
    // code keeps a failed removal from throwing, and the tests' result stands.
    Roads::mock = nullptr;
    started->reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return result;
}
