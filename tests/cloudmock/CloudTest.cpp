/*
 * Starts a mock service with a fixed scenario before each test and gives the tests helpers to sign
 * in, refresh and check refusals over HTTP. SetUp builds the options, lets the derived fixture
 * change them and starts the service; the helpers then build their addresses from that running
 * mock, so they work only between SetUp and TearDown. Sign-in is layered: accessToken calls
 * signIn, which calls authorize.
 */
#include "CloudTest.h"

using nlohmann::json;

void CloudTest::SetUp()
{
    sim::cloud::ServiceOptions o;
    o.redactLog = false;
    o.scenario = {
        {"orgs",
         {{{"org_id", kAcme}, {"org_name", "Acme"}, {"contact_name", {{"first_name", "Al"}, {"last_name", "Ice"}}},
           {"teams", {{{"team_id", kTeam}, {"team_name", "Field"}, {"members", {"bob@acme.test"}}}}}},
          {{"org_id", kOther}, {"org_name", "Other"}}}},
        {"users",
         {{{"email", "alice@acme.test"}, {"password", kPassword}, {"org_id", kAcme}, {"is_admin", true}},
          {{"email", "bob@acme.test"}, {"password", kPassword}, {"org_id", kAcme}, {"is_admin", false}},
          {{"email", "carol@other.test"}, {"password", kPassword}, {"org_id", kOther}, {"is_admin", true}}}},
        {"projects", {{{"project_id", kProject}, {"org_id", kAcme}, {"project_name", "Survey"}}}}};
    // The devices must exist before the service starts, because their state is handed over in its
    // start options.
    if (withDevices()) {
        devices = std::make_unique<SimDevices>();
        o.simState = devices->state();
    }
    // Runs after the scenario is filled in, so an override can alter it; the copy kept in options
    // includes those changes.
    adjust(o);
    options = o;
    auto m = sim::cloud::CloudMock::start(o);
    ASSERT_TRUE(m) << m.error();
    mock = std::move(*m);
}

void CloudTest::TearDown()
{
    // Reverse of the start order: the service goes before the devices.
    mock.reset();
    devices.reset();
}

HttpResult CloudTest::authorize(const std::vector<std::pair<std::string, std::string>>& items)
{
    std::vector<std::pair<std::string, std::string>> all = {
        {"scope", "openid renewable_grant"}, {"response_type", "id_token token"}, {"client_id", kClient}};
    all.insert(all.end(), items.begin(), items.end());
    return http.get(auth("v1/oidc/authorize?" + query(all)));
}

json CloudTest::signIn(const std::string& email, const std::string& password)
{
    auto r = authorize({{"qca_username", email}, {"qca_password", password}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json;
}

std::string CloudTest::accessToken(const std::string& email)
{
    json answer = signIn(email);
    // Checked first because get would throw on a missing or non-text value.
    if (!answer.is_object() || !answer.contains("access_token") || !answer["access_token"].is_string()) {
        ADD_FAILURE() << "the sign-in of " << email << " gave no access token: " << answer.dump();
        return {};
    }
    return answer["access_token"].get<std::string>();
}

HttpResult CloudTest::refresh(const std::string& refreshToken)
{
    return http.send("POST", auth("v1/oidc/token"),
                     "grant_type=refresh_token&client_id=" + std::string(kClient) + "&refresh_token=" + refreshToken,
                     {{"Content-Type", "application/x-www-form-urlencoded"}});
}

void CloudTest::expectRefusals(std::span<const Refusal> cases)
{
    // Each request is sent only when its row is reached, so rows see the effects of earlier ones.
    for (const auto& c : cases) {
        auto r = c.send();
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_EQ(r.errorClass(), c.errorClass) << c.name;
        if (*c.errorClass) {
            EXPECT_FALSE(r.json.value("error_description", "").empty()) << c.name;
        }
    }
}
