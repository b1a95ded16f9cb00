// The organisation keys as the service publishes them and the switches that change them: ends in
// three text forms, spoiled coordinates, unfit members, a dropped key list; the key that signs
// new Kelvoras (the first a client would verify with); the ids of seeded projects; Kelvoras
// ended by hand; and the request log of one endpoint.
#include "CloudTest.h"
#include "sim/cloud/Base64Url.h"
#include "sim/cloud/Jwt.h"

using nlohmann::json;

namespace {

// Each test changes the organisation's keys through the mock's control switches and then looks at
// the effect from the client's side: the list read back over the API, or the kid of a token issued
// afresh. key() sends a switch and fails the test if the answer holds an error, so a call meant to
// be refused goes through control() directly. Position in the list matters: index 0 is the first
// published key, and an added one comes after it. SetUp signs alice in, and her token serves the
// reads and the issuing.
class KeySwitches : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        alice = accessToken("alice@acme.test");
    }
    json organisation() { return http.api("GET", api(std::string("account/v2/qca/org/") + kAcme), alice).json; }
    json keys() { return organisation()["pub_keys"]["keys"]; }
    // The arguments come by value, so op and org are added to a copy: key("drop-keys") sends
    // org.drop-keys for kAcme. The error check is an EXPECT, so the answer is returned either way.
    json key(const std::string& op, json args = json::object())
    {
        args["op"] = "org." + op;
        args["org"] = kAcme;
        json answer = control(args);
        EXPECT_FALSE(answer.contains("error")) << answer.dump();
        return answer;
    }
    HttpResult issue()
    {
        return http.api("POST", api(std::string("projects/v1/project/") + kProject + "/auth/kelvora?org_id=" + kAcme),
                        alice, {{"kv_name", "me:" + std::string(kProject)}, {"passkey_pubh", std::string(64, 'a')}});
    }
    // Reads the kid without checking the signature. A token that does not parse gives an empty
    // string, so the caller's comparison fails instead of dereferencing nothing.
    std::string signerKid(const HttpResult& issued)
    {
        auto jwt = sim::cloud::Jwt::parse(issued.json.value("kelvora", ""));
        return jwt ? jwt->header().value("kid", "") : "";
    }
    int64_t now() { return control({{"op", "clock"}})["now"]; }
    std::string alice;
};

}  // namespace

TEST_F(KeySwitches, PublishedKeysAndTheirEnds)
{
    json k = keys()[0];
    for (const char* member : {"kty", "use", "crv", "x", "y", "kid", "kguid", "iss"})
        EXPECT_TRUE(k.contains(member)) << member;
    EXPECT_EQ(k["iss"], std::string("org:") + kAcme);
    EXPECT_FALSE(k.contains("exp")) << "no end unless a switch sets one";

    // 1893456000 is 21915 days of 86400 s after 1970, which is midnight UTC on 1 January 2030. The
    // switches below write that same value in other forms, the fraction form adding half a second.
    key("expire-key", {{"at", 1893456000}});
    EXPECT_EQ(keys()[0]["exp"], "2030-01-01T00:00:00Z");
    key("expire-key", {{"at", 1893456000}, {"form", "fraction"}});
    EXPECT_EQ(keys()[0]["exp"], "2030-01-01T00:00:00.500Z");
    key("expire-key", {{"at", 1893456000}, {"form", "date"}});
    EXPECT_EQ(keys()[0]["exp"], "2030-01-01");
    key("expire-key", {{"clear", true}});
    EXPECT_FALSE(keys()[0].contains("exp"));
    EXPECT_TRUE(control({{"op", "org.expire-key"}, {"org", kAcme}, {"form", "week"}}).contains("error"));

    json added = key("add-key", {{"use", "enc"}, {"crv", "P-384"}});
    ASSERT_EQ(keys().size(), 2u);
    EXPECT_EQ(keys()[1]["kid"], added["kid"]);
    EXPECT_EQ(keys()[1]["use"], "enc");
    EXPECT_EQ(keys()[1]["crv"], "P-384");

    // keys() would turn a missing member into null, since indexing a mutable json inserts what is
    // not there, so the record itself is asked. Undoing the drop brings both keys back: they were
    // hidden, not deleted.
    key("drop-keys");
    EXPECT_FALSE(organisation().contains("pub_keys"));
    key("drop-keys", {{"drop", false}});
    EXPECT_EQ(keys().size(), 2u);
}

TEST_F(KeySwitches, SpoiledKeysStillSignWithTheirRealHalf)
{
    const json real = keys()[0];
    key("spoil-key", {{"how", "off-curve"}});
    json offCurve = keys()[0];
    EXPECT_EQ(offCurve["x"], real["x"]);
    EXPECT_NE(offCurve["y"], real["y"]);
    key("spoil-key");
    json other = keys()[0];
    EXPECT_NE(other["x"], real["x"]);
    EXPECT_EQ(control({{"op", "state"}})["orgs"][0]["keys"][0]["spoiled"], "other");

    auto issued = issue();
    ASSERT_EQ(issued.status, 200);
    auto jwt = sim::cloud::Jwt::parse(issued.json["kelvora"].get<std::string>());
    ASSERT_TRUE(jwt);
    auto verifiedBy = [&](const json& k) {
        auto bytes = [](const json& text) {
            std::string raw = sim::cloud::base64urlText(text.get<std::string>()).value();
            return std::vector<uint8_t>(raw.begin(), raw.end());
        };
        return jwt->verifiedBy(bytes(k["x"]), bytes(k["y"]));
    };
    EXPECT_TRUE(verifiedBy(real)) << "signed by the real key";
    EXPECT_FALSE(verifiedBy(other));
}

TEST_F(KeySwitches, TheCurrentKeySignsNewKelvoras)
{
    const std::string first = keys()[0]["kid"];
    const std::string second = key("add-key")["kid"];
    EXPECT_EQ(signerKid(issue()), first);
    key("expire-key", {{"at", now()}});  // ended from this second on
    EXPECT_EQ(signerKid(issue()), second);
    key("expire-key", {{"kid", second}, {"at", now()}});
    EXPECT_EQ(issue().status, 500) << "no current key";

    EXPECT_EQ(keys()[0]["kid"], first) << "an ended key is still published, in its place";
}

TEST_F(KeySwitches, AKeyPublishedUnfitForSigningSignsNothing)
{
    // The second key is the fit one to fall back on. Each rotation puts an unfit key in first
    // place, so a signer chosen by position alone would give the rotated kid here.
    const std::string second = key("add-key")["kid"];
    for (const json& unfit : {json{{"use", "enc"}}, json{{"kty", "RSA"}}, json{{"crv", "P-384"}}}) {
        json rotated = key("rotate-key", unfit);
        EXPECT_EQ(keys()[0]["kid"], rotated["kid"]);
        EXPECT_EQ(signerKid(issue()), second) << unfit.dump() << ": a client would not verify with it";
    }
}

TEST(CloudScenario, SeededProjectsHaveUuids)
{
    sim::cloud::ServiceOptions o;
    o.scenario = {{"orgs", {{{"org_id", kAcme}}}}, {"projects", {{{"project_id", "survey"}, {"org_id", kAcme}}}}};
    auto refused = sim::cloud::CloudMock::start(o);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("survey"), std::string::npos) << refused.error();

    // Only the id changes, which shows that the refusal came from it and not from the rest of the
    // scenario.
    o.scenario["projects"][0]["project_id"] = kProject;
    EXPECT_TRUE(sim::cloud::CloudMock::start(o));
}

TEST_F(KeySwitches, KelvorasEndedByHandAndTheLogOfOneEndpoint)
{
    auto issued = issue();
    ASSERT_EQ(issued.status, 200);
    const std::string id = issued.json["kv_id"];
    const std::string details = api(std::string("projects/v1/project/") + kProject + "/auth/kelvora/" + id);
    // The mock's clock is the wall clock: a second may turn between the two calls.
    const int64_t before = now();
    json ended = control({{"op", "kelvora.expire"}, {"id", id}});
    const int64_t after = now();
    EXPECT_LE(before, ended["expires"].get<int64_t>());
    EXPECT_LE(ended["expires"].get<int64_t>(), after);
    EXPECT_EQ(http.api("GET", details, alice).json["expires"], ended["expires"]);
    EXPECT_EQ(http.api("GET", details, alice).json["revoked"], false);
    EXPECT_TRUE(control({{"op", "kelvora.expire"}, {"id", "nope"}}).contains("error"));

    // The two GETs of the details above are the whole of this route's log; another read before
    // this point would change the count. The route is given as a template, and the POST that
    // issued the Kelvora falls under the shorter one below.
    const json log = control({{"op", "log"}, {"route", "/projects/v1/project/{project}/auth/kelvora/{kv}"}})["entries"];
    ASSERT_EQ(log.size(), 2u);
    for (const auto& e : log)
        EXPECT_EQ(e["method"], "GET");
    EXPECT_EQ(control({{"op", "log"}, {"route", "/projects/v1/project/{project}/auth/kelvora"}})["entries"].size(), 1u);
}
