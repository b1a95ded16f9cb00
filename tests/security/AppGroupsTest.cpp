#include "platform/bundle/Bundle.h"
#include "security/PackageResources.h"
#include "security/QuivenAppGroups.h"

#include <gtest/gtest.h>

#include <cstdlib>

using quiven::QuivenAppGroups;

// The identifier is fixed at first use, so each case runs in a child process of its own.
static void expectIdentifier(nlohmann::json info, const char* expected)
{
    EXPECT_EXIT(
        {
            platform::bundle::installMain({"com.quiven.test", std::move(info), "", ""});
            std::exit(QuivenAppGroups::common() == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(QuivenAppGroups, IdentifierFollowsTeamPrefix)
{
    expectIdentifier(nlohmann::json::object(), "group.com.quiven");
    expectIdentifier({{"TeamIDPrefix", "AB12CD34EF."}}, "AB12CD34EF.group.com.quiven");
    expectIdentifier({{"TeamIDPrefix", 42}}, "42group.com.quiven");
}

TEST(QuivenAppGroups, IdentifierIsKeptOnceComputed)
{
    EXPECT_EXIT(
        {
            platform::bundle::installMain({"a", {{"TeamIDPrefix", "P."}}, "", ""});
            const std::string first = QuivenAppGroups::common();
            platform::bundle::installMain({"a", {{"TeamIDPrefix", "Q."}}, "", ""});
            std::exit(QuivenAppGroups::common() == first ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PackageResources, TextFallsBackToEnglishDefault)
{
    EXPECT_EQ(quiven::packageText("KEYCHAIN_NOT_FOUND", "The item was not found."), "The item was not found.");
}

TEST(PackageResources, MissingBundleStopsTheProgram)
{
    EXPECT_DEATH(
        {
            platform::bundle::installMain({"x", {}, "/nonexistent-resources", "/nonexistent-bundle"});
            quiven::packageText("K", "v");
        },
        "unable to find bundle named QuivenCommon_QuivenCommon");
}
