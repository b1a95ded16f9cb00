/*
 * Runs one mock service for the process and gives each test its own view of it. The first call of
 * mock() starts the service and points the environments at it, so client() and token() call it
 * before they build anything that reads an address. SetUp signs in if needed, notes the last log
 * entry and starts capturing log lines; logged() and cloudLines() then report what came after
 * that. TearDown removes what a test may have left in the shared service and configuration.
 */
#include "DevicesAPIFixture.h"

#include <cstdlib>

#include "cloud/core/NetworkConfiguration.h"
#include "cloud/core/CloudAPI.h"
#include "platform/oslog/Immortal.h"
#include "support/MockEnvironments.h"

using Json = nlohmann::json;

namespace {

constexpr const char* kClient = quiven::test::kMockClientId;
constexpr const char* kAcme = "a0000000-0000-4000-8000-00000000000a";
constexpr const char* kPassword = "Corr3ct-horse!";
constexpr const char* kAnyPoint =
    "046B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296"
    "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5";

// A failed start ends the process after its error is reported. Returning an empty pointer instead
// would have mock() dereference it in every test.
std::unique_ptr<sim::cloud::CloudMock> startMock()
{
    sim::cloud::ServiceOptions o;
    // The tests compare the logged authorization header with the full token, so the log must keep
    // it as it was sent.
    o.redactLog = false;
    o.uploadPartSize = 5;
    // Both devices are registered to the same organisation as the user, so an event for the second
    // one is not refused for want of a registration.
    o.scenario = {
        {"orgs", {{{"org_id", kAcme}, {"org_name", "Acme"}}}},
        {"users",
         {{{"email", "bob@acme.test"},
           {"password", kPassword},
           {"org_id", kAcme},
           {"consents", {{"services_agreement", true}, {"optional_consents", {"device_telemetry"}}}}}}},
        {"devices",
         {{{"fguid", kDevice}, {"publicKey", kAnyPoint}, {"org_id", kAcme}},
          {{"fguid", kOtherDevice}, {"publicKey", kAnyPoint}, {"org_id", kAcme}}}}};
    auto m = sim::cloud::CloudMock::start(o);
    if (!m) {
        ADD_FAILURE() << m.error();
        std::abort();
    }
    quiven::test::pointEnvironmentsAt(**m, quiven::test::temporaryFolder("quiven-devices-api-test") + "/environments.json",
                                      quiven::test::kMockClientId, "", (*m)->authBase());
    return std::move(*m);
}

}  // namespace

// The static is initialised once, on the first call, even if several threads arrive together. The
// two dereferences go through the Immortal wrapper and then the unique_ptr.
sim::cloud::CloudMock& DevicesAPIFixture::mock()
{
    // Never destroyed, as the other fixtures' services: pool threads may still reach it at exit,
    // and among the statics it was destroyed after the application object, when its service was
    // no longer deleted (LeakSanitizer showed the service's routes lost).
    static const platform::oslog::Immortal<std::unique_ptr<sim::cloud::CloudMock>> shared(startMock());
    return **shared;
}

quiven::DevicesAPIClient DevicesAPIFixture::client()
{
    // Called for its effect: the environments must point at the mock before the client reads its
    // address.
    mock();
    return quiven::DevicesAPIClient(quiven::NetworkEnvironment::development);
}

const std::string& DevicesAPIFixture::token()
{
    // The sign-in's direct flow, as a bare request: the token is what matters here.
    static const std::string shared = [] {
        mock();
        const quiven::CloudAPI auth(mock().authBase() + "v1/oidc/");
        auto seen = wait<std::optional<std::string>, std::optional<quiven::HTTPResponse>,
                         std::optional<quiven::CloudAPIError>>([&](auto done) {
            auth.rawApiDataRequest("authorize", "GET", std::nullopt,
                                   quiven::CloudAPI::QueryItems{{"client_id", kClient},
                                                                {"response_type", "id_token token"},
                                                                {"scope", "openid"},
                                                                {"qca_username", "bob@acme.test"},
                                                                {"qca_password", kPassword}},
                                   true, {}, false, std::nullopt, done);
        });
        const auto& body = std::get<0>(seen.outputs);
        // Parsing is told not to throw. A missing or malformed body gives a value that is no
        // object, so the check below reports it and the token ends up empty.
        const Json reply = body ? Json::parse(*body, nullptr, false) : Json();
        EXPECT_TRUE(reply.is_object() && reply.contains("access_token")) << (body ? *body : "no body");
        return reply.is_object() ? reply.value("access_token", "") : std::string();
    }();
    return shared;
}

Json DevicesAPIFixture::control(Json request) { return mock().control(request); }

// The assertion leaves this helper and not the test that called it. A refused switch is recorded
// as a failure, but the calling test goes on.
void DevicesAPIFixture::inject(Json spec)
{
    spec["op"] = "inject";
    const auto answer = mock().control(spec);
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
}

// The order matters: the first sign-in happens before the log position is taken and the capture
// begins, so neither holds traces of it. An empty log gives position 0.
void DevicesAPIFixture::SetUp()
{
    token();
    const Json log = mock().control({{"op", "log"}});
    since_ = log["entries"].empty() ? 0 : log["entries"].back()["seq"].get<uint64_t>();
    capture_ = std::make_unique<platform::oslog::ScopedCapture>();
}

// Injected answers and held requests live in the shared mock and would reach the next test if they
// stayed. The environment is reset because a test may have built a client for beta.
void DevicesAPIFixture::TearDown()
{
    capture_.reset();
    mock().control({{"op", "inject"}, {"clear", true}});
    mock().control({{"op", "release"}});
    quiven::NetworkConfiguration::shared().setEnvironment(quiven::NetworkEnvironment::development);
}

// The mock returns the entries after the noted position, and those of other listeners are dropped
// here, so index 0 is the test's first request to this listener.
std::vector<Json> DevicesAPIFixture::logged(const std::string& listener)
{
    std::vector<Json> out;
    const Json log = mock().control({{"op", "log"}, {"since", since_}});
    for (const auto& e : log["entries"])
        if (e["listener"] == listener)
            out.push_back(e);
    return out;
}

std::vector<std::string> DevicesAPIFixture::cloudLines() const
{
    std::vector<std::string> out;
    for (const auto& r : capture_->records())
        if (r.category == "cloud")
            out.push_back(r.message);
    return out;
}
