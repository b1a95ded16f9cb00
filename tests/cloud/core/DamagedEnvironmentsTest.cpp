// Run with QUIVEN_CLOUD_ENVIRONMENTS naming data/damaged/environments.json, a table cut short;
// with QUIVEN_RESOURCES naming data/empty-table too, where the bundle has no table of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cloud/core/CloudBundle.h"
#include "cloud/core/CloudEnvironments.h"
#include "cloud/core/NetworkConfiguration.h"
#include "platform/oslog/OSLog.h"

using namespace quiven;

namespace {

size_t linesContaining(const platform::oslog::ScopedCapture& capture, const std::string& text)
{
    size_t n = 0;
    for (const auto& record : capture.records())
        n += record.message.find(text) != std::string::npos;
    return n;
}

}  // namespace

TEST(DamagedEnvironments, TheProgramRunsOnAndLogsTheFileAndTheReasonOnce)
{
    const char* named = std::getenv("QUIVEN_CLOUD_ENVIRONMENTS");
    ASSERT_NE(named, nullptr);
    const std::string file = named;
    const std::string bundled = cloudBundlePath() + "/environments.json";
    const bool bundleHasTable = CloudEnvironments::load(bundled).has_value();
    platform::oslog::ScopedCapture capture;

    const CloudEnvironments& table = CloudEnvironments::process();
    (void)CloudEnvironments::process();
    auto& configuration = NetworkConfiguration::shared();
    configuration.setEnvironment(NetworkEnvironment::official);
    const std::string base = configuration.getBaseURL();

    const auto& problem = CloudEnvironments::processProblem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->reason.rfind(file + ": $: not valid JSON", 0), 0u) << problem->reason;
    EXPECT_EQ(problem->builtIn, bundleHasTable);
    EXPECT_EQ(linesContaining(capture, "cloud environments: " + file + ": $: not valid JSON"), 1u);
    if (bundleHasTable) {
        // The bundle's own table answers in its place.
        EXPECT_EQ(base, (*CloudEnvironments::load(bundled))[NetworkEnvironment::official].baseURL);
        EXPECT_FALSE(table.empty());
        EXPECT_EQ(linesContaining(capture, "using the built-in table " + bundled), 1u);
    } else {
        // No environments: every address is empty, so no request leaves the machine.
        EXPECT_TRUE(table.empty());
        EXPECT_EQ(base, "");
        EXPECT_EQ(configuration.getAuthURL(), "");
        EXPECT_EQ(configuration.getClientId(), "");
        EXPECT_NE(problem->reason.find(bundled + ": no such file"), std::string::npos) << problem->reason;
        EXPECT_EQ(linesContaining(capture, "running without the cloud"), 1u);
    }
}
