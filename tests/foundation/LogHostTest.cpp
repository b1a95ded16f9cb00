// The host description built against the stand-in: what it publishes as the platform's model, the
// loaded driver's version and the installed driver's bundle, and what is left out when one of
// them is missing.
#include "SimFixture.h"

#include "logpages/LogHost.h"
#include "platform/bundle/Bundle.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quiven;
using Json = nlohmann::json;

TEST(LogHost, FromTheStandIn)
{
    struct Case {
        const char* what;
        Json expert;  // the platform expert's "model"
        Json bundle;  // null: the bundle the stand-in writes for its running driver
        bool loaded;
        std::optional<std::string> machine, installed, running;
    } cases[] = {
        {"everything published", "Mac14,13", nullptr, true, "Mac14,13", "mac_1.4.0", "mac_1.4.0"},
        {"installed differs from the loaded driver", "Mac14,13",
         {{"CFBundleShortVersionString", "1.6"}, {"CFBundleVersion", "160"}, {"com.quiven.version", "1.6.1 (b160)"}},
         true, "Mac14,13", "mac_1.6.1 (b160)", "mac_1.4.0"},
        {"bundle without its own version entry: short and bundle versions are not used", "Mac14,13",
         {{"CFBundleShortVersionString", "1.6"}, {"CFBundleVersion", "160"}}, true, "Mac14,13", std::nullopt,
         "mac_1.4.0"},
        {"no bundle installed, no model", nullptr, false, true, std::nullopt, std::nullopt, "mac_1.4.0"},
        {"driver not loaded", "Mac14,13", nullptr, false, "Mac14,13", "mac_1.4.0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json s = simfixture::defaultScenario();
        s["hosts"][0]["platformExpert"]["model"] = c.expert;
        s["kext"] = {{"loaded", c.loaded}};
        if (!c.bundle.is_null())
            s["kext"]["bundle"] = c.bundle;
        auto h = simfixture::start(s);
        const LogHost host = LogHost::build();
        EXPECT_EQ(host.machine, c.machine);
        EXPECT_EQ(host.driver_version, c.installed);
        EXPECT_EQ(host.driver_version_running, c.running);
    }
}

namespace {

// Run in a child: it installs its own main bundle.
bool appAndSystemVersions()
{
    platform::bundle::installMain({"com.quiven.utility", {{"com.quiven.version", "3.2.0 (812)"}}, "", ""});
    Json s = simfixture::defaultScenario();
    s["hosts"][0]["platformExpert"]["model"] = "Mac14,13";
    auto h = simfixture::start(s);
    const LogHost host = LogHost::build();
    // The system's version and build are this machine's; the rest is fixed by the scenario.
    const bool osOk = host.os_version && host.os_version->rfind("mac_", 0) == 0 &&
                      host.os_version->find('^') != std::string::npos;
    LogHost rest = host;
    rest.os_version.reset();
    return osOk && json::encode(rest) == R"x({"machine":"Mac14,13","app_version":"mac_3.2.0 (812)",)x"
                                         R"x("driver_version":"mac_1.4.0","driver_version_running":"mac_1.4.0"})x";
}

}  // namespace

TEST(LogHost, AppAndSystemVersionsAndTheirJSON)
{
    EXPECT_EXIT(std::exit(appAndSystemVersions() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
