/*
 * Checks that the shared NetworkConfiguration answers its four getters from the CloudEnvironments
 * entry of the environment stored last, and from the build's default before one is stored. The
 * configuration is one object per process and keeps its environment from test to test, so the
 * tests that need a certain environment store it first. The test of the untouched state needs a
 * process of its own. The last test pins the texts that stand for API versions.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "cloud/core/APIVersion.h"
#include "cloud/core/CloudEnvironments.h"
#include "cloud/core/NetworkConfiguration.h"

using namespace quiven;

namespace {

// What the four getters answer, in getter order.
CloudEnvironment answers()
{
    auto& configuration = NetworkConfiguration::shared();
    // The values fill the struct by position, so a getter moved here would compile and compare the
    // wrong fields.
    return {configuration.getBaseURL(), configuration.getAuthURL(), configuration.getAuthUtilURL(),
            configuration.getClientId()};
}

}  // namespace

TEST(NetworkConfiguration, TheDefaultEnvironmentIsTheBuildSetting)
{
    EXPECT_EQ(name(NetworkConfiguration::defaultEnvironment()), QUIVEN_CLOUD_DEFAULT_ENV_NAME);
}

TEST(NetworkConfiguration, BeforeAnyClientAllFourAnswerForTheDefault)
{
    // The threadsafe style starts the test program anew for the child instead of only forking, so
    // an environment stored by an earlier test is not carried into it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A process of its own, in which nothing has stored an environment yet.
    EXPECT_EXIT(
        {
            const CloudEnvironment got = answers();
            const CloudEnvironment& expected =
                CloudEnvironments::process()[NetworkConfiguration::defaultEnvironment()];
            if (got != expected) {
                // The parent shows the child's stderr when the exit code is not the expected one,
                // so the four answers can still be read there.
                std::fprintf(stderr, "got %s %s %s %s\n", got.baseURL.c_str(), got.authURL.c_str(),
                             got.authUtilURL.c_str(), got.clientId.c_str());
                std::exit(1);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(NetworkConfiguration, TheEnvironmentStoredLastWins)
{
    const auto& table = CloudEnvironments::process();
    auto& configuration = NetworkConfiguration::shared();
    configuration.setEnvironment(NetworkEnvironment::beta);
    EXPECT_EQ(answers(), table[NetworkEnvironment::beta]);
    configuration.setEnvironment(NetworkEnvironment::official);
    EXPECT_EQ(answers(), table[NetworkEnvironment::official]);
    // Storing the same environment a second time must leave the answers unchanged.
    configuration.setEnvironment(NetworkEnvironment::official);
    EXPECT_EQ(answers(), table[NetworkEnvironment::official]);
    configuration.setEnvironment(NetworkEnvironment::internal);
    EXPECT_EQ(answers(), table[NetworkEnvironment::internal]);
    configuration.setEnvironment(NetworkEnvironment::development);
    EXPECT_EQ(answers(), table[NetworkEnvironment::development]);
}

TEST(NetworkConfiguration, BetaAndOfficialShareAClientId)
{
    auto& configuration = NetworkConfiguration::shared();
    // Each call stores its environment before asking, so the order in which a comparison evaluates
    // its two sides doesn't matter. The deduced return type is no reference, so the first id
    // survives the second call.
    auto idOf = [&](NetworkEnvironment environment) {
        configuration.setEnvironment(environment);
        return configuration.getClientId();
    };
    EXPECT_EQ(idOf(NetworkEnvironment::beta), idOf(NetworkEnvironment::official));
    EXPECT_NE(idOf(NetworkEnvironment::development), idOf(NetworkEnvironment::official));
    EXPECT_NE(idOf(NetworkEnvironment::internal), idOf(NetworkEnvironment::official));
    EXPECT_NE(idOf(NetworkEnvironment::internal), idOf(NetworkEnvironment::development));
}

TEST(APIVersion, OnlyTheExactTexts)
{
    EXPECT_EQ(apiVersionFromRawValue("v2"), APIVersion::v2);
    EXPECT_EQ(apiVersionFromRawValue("v1"), APIVersion::v1);
    EXPECT_EQ(rawValue(APIVersion::v2), "v2");
    // Another letter case, a leading space or an unknown version gives no value; nothing is
    // trimmed or folded.
    for (const char* text : {"v3", "V2", "V1", " v2", ""})
        EXPECT_FALSE(apiVersionFromRawValue(text)) << text;
}
