// Run with QUIVEN_CLOUD_ENVIRONMENTS naming data/replaced/environments.json.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cloud/core/CloudEnvironments.h"
#include "cloud/core/NetworkConfiguration.h"

using namespace quiven;

TEST(ReplacedEnvironments, TheFileReplacesTheBundledTable)
{
    const char* file = std::getenv("QUIVEN_CLOUD_ENVIRONMENTS");
    // Ends the test if the variable is unset, because the pointer is turned into a path below.
    ASSERT_NE(file, nullptr);
    auto& configuration = NetworkConfiguration::shared();
    // The getters answer for the environment stored last, so each group of checks stores its own
    // first. The groups expect different ports, so an answer from the wrong entry shows.
    configuration.setEnvironment(NetworkEnvironment::development);
    EXPECT_EQ(configuration.getBaseURL(), "http://127.0.0.1:18444/");
    EXPECT_EQ(configuration.getAuthURL(), "http://127.0.0.1:18000/v1/oidc/");
    EXPECT_EQ(configuration.getAuthUtilURL(), "http://127.0.0.1:18000/v1/util/");
    configuration.setEnvironment(NetworkEnvironment::official);
    EXPECT_EQ(configuration.getBaseURL(), "https://[::1]:18446/");
    EXPECT_EQ(configuration.getClientId(), "11111111-2222-4333-8444-555555555555");
    configuration.setEnvironment(NetworkEnvironment::internal);
    EXPECT_EQ(configuration.getAuthUtilURL(), "https://127.0.0.1:18003/v1/util/");
    EXPECT_EQ(configuration.getClientId(), "66666666-7777-4888-9999-aaaaaaaaaaaa");

    // The expected certificate path lies in the folder of the environments file:
    // data/replaced/environments.json gives data/replaced/mock-ca.pem.
    EXPECT_EQ(CloudEnvironments::process().caFile(),
              (std::filesystem::path(file).parent_path() / "mock-ca.pem").string());
}
