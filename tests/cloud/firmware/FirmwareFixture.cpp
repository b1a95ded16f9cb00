/*
 * Starts one mock cloud service for the test process and points the client library at it through
 * an environment table written to a temporary file. The service starts on first use, and both the
 * client and the token helper make sure of that before they construct anything that needs the
 * table. One sign-in supplies the bearer token that the tests share. Each test then keeps its own
 * position in the mock's log, so it sees only the requests made since it began or last looked.
 */
#include "FirmwareFixture.h"
#include "platform/oslog/Immortal.h"
#include "support/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "cloud/auth/AuthAPIClient.h"
#include "cloud/core/NetworkConfiguration.h"

using Json = nlohmann::json;

namespace {

constexpr const char* kClient = "5d3c9a7e-2b41-4f8a-9c6e-1a2b3c4d5e6f";
constexpr const char* kAcme = "a0000000-0000-4000-8000-00000000000a";
constexpr const char* kPassword = "Corr3ct-horse!";

// Entries give only what a test depends on and leave the rest to the service. The three dorvex
// images differ in attributes, stability class and tags, so that each filter can single one out.
Json catalogue()
{
    return Json::array({
        {{"image_name", "quiven-dorvex"}, {"image_version", "2.1.9"}, {"tags", {"official", "support"}}},
        {{"image_name", "quiven-dorvex"}, {"image_version", "2.1.10"}, {"build_attrs", {"D", "X"}},
         {"stability_class", "nightly"}, {"tags", {"internal"}},
         {"extra_metadata", {{"release_notes", "Nightly build"}, {"est_install_secs", 90}}}},
        {{"image_name", "quiven-dorvex"}, {"image_version", "2.2.0"}, {"build_attrs", {"R", "K"}},
         {"stability_class", "major"}, {"tags", {"beta"}}},
        // A file name that names a path: the client must not hand it on.
        {{"image_name", "quiven-tessuk"}, {"image_version", "1.0.0"},
         {"filename", "quiven-tessuk-1.0.0/../../escape.qvfw"}},
    });
}

std::unique_ptr<sim::cloud::CloudMock> startMock()
{
    sim::cloud::ServiceOptions o;
    // The tests compare the full authorization header, so the log has to keep the token readable.
    o.redactLog = false;
    o.scenario = {{"orgs", {{{"org_id", kAcme}, {"org_name", "Acme"}}}},
                  {"users", {{{"email", "bob@acme.test"}, {"password", kPassword}, {"org_id", kAcme}}}},
                  {"images", catalogue()}};
    auto m = sim::cloud::CloudMock::start(o);
    if (!m) {
        ADD_FAILURE() << m.error();
        // Recording a failure does not stop the run, and without a service there is nothing to
        // return.
        std::abort();
    }
    const std::string auth = (*m)->authBase(), api = (*m)->apiBase();
    Json table = Json::object();
    // All four names get the same addresses except for beta's base, which is the sign-in listener.
    for (const char* name : {"development", "beta", "official", "internal"})
        table[name] = {{"baseURL", std::string(name) == "beta" ? auth : api},
                       {"authURL", auth + "v1/oidc/"},
                       {"authUtilURL", auth + "v1/util/"},
                       {"clientId", kClient}};
    const auto file = quiven::test::temporaryFolder("quiven-firmware-test") + "/environments.json";
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the variable names it.
    std::ofstream(file) << table.dump();
    ::setenv("QUIVEN_CLOUD_ENVIRONMENTS", file.c_str(), 1);
    return std::move(*m);
}

}  // namespace

sim::cloud::CloudMock& FirmwareFixture::mock()
{
    // Never destroyed: pool threads may still reach it at exit.
    static const platform::oslog::Immortal<std::unique_ptr<sim::cloud::CloudMock>> shared(startMock());
    return **shared;
}

quiven::FirmwareAPIClient FirmwareFixture::client()
{
    // Has to come first, because it sets the variable that leads to the environment table.
    mock();
    return quiven::FirmwareAPIClient("3.2.1", "14.5", "MacBookPro18,3", 2, quiven::NetworkEnvironment::development);
}

const std::string& FirmwareFixture::token()
{
    // Signs in once; later calls return the stored text, which is empty if the sign-in failed.
    static const std::string shared = [] {
        mock();
        const quiven::AuthAPIClient auth(quiven::NetworkEnvironment::development);
        auto [reply, failure] = wait<std::optional<quiven::AuthAPIAuthorizeResponse>, std::optional<quiven::AuthAPIFailure>>(
            [&](auto done) { auth.authorizeUser("bob@acme.test", kPassword, done); });
        EXPECT_TRUE(reply && reply->accessToken) << "bob could not sign in";
        return reply && reply->accessToken ? *reply->accessToken : std::string();
    }();
    return shared;
}

void FirmwareFixture::SetUp()
{
    // Signing in before the position is taken keeps its requests out of the first test's log.
    token();
    const Json log = mock().control({{"op", "log"}});
    // Takes the sequence number of the newest entry, or 0 for an empty log.
    since_ = log["entries"].empty() ? 0 : log["entries"].back()["seq"].get<uint64_t>();
}

void FirmwareFixture::TearDown()
{
    // Injected answers live in the shared service and would otherwise reach the next test.
    mock().control({{"op", "inject"}, {"clear", true}});
    quiven::NetworkConfiguration::shared().setEnvironment(quiven::NetworkEnvironment::development);
}

void FirmwareFixture::inject(const Json& spec)
{
    Json request = spec;
    request["op"] = "inject";
    const auto answer = mock().control(request);
    // A failed assertion leaves only this function; the calling test carries on.
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
}

std::vector<Json> FirmwareFixture::logged()
{
    std::vector<Json> out;
    const Json log = mock().control({{"op", "log"}, {"since", since_}});
    for (const auto& e : log["entries"]) {
        // Moves on for entries of every listener, before the filter, so that skipped ones are not
        // fetched again.
        since_ = e["seq"].get<uint64_t>();
        if (e["listener"] == "api")
            out.push_back(e);
    }
    return out;
}
