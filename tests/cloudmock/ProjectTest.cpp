// The project service: projects and their metadata, devices, auth key and Kelvoras; and the
// whole provisioning round with the in-process stand-in: the organisation's key installed by
// driver_cmd_provision, the auth key by driver_cmd_project_create, the Kelvora redeemed by
// driver_cmd_project_redeem, then the project unlocked with the passkey.
#include "CloudTest.h"
#include "sim/cloud/Base64Url.h"
#include "sim/cloud/Jwt.h"
#include "sim/commands/P256.h"
#include "sim/model/DeviceKey.h"

#include <openssl/sha.h>

using nlohmann::json;

namespace {

// Exercises the project API as users of two organisations and carries what the service issues over
// to a simulated device. The fixture seeds one project with a metadata bundle, registers the
// device with the organisation and signs in alice and bob; carol, of another organisation, appears
// where access must be refused. Passkey ties the two sides together: its hash goes to the service
// when a Kelvora is issued, its coordinates and signature go to the device. In the last test the
// order of the device calls matters: provision, create the project, redeem, unlock.
constexpr uint16_t kAccessDenied = 0x050c;    // SCT 2, SC 0x86
// Both values are SCT << 9 | SC << 1 with bit 0 clear: 2 << 9 is 0x400 and 0x86 << 1 is 0x10c,
// together 0x050c; 7 << 9 is 0xe00 and 6 << 1 is 0x0c, together 0x0e0c.
constexpr uint16_t kMissingKeyData = 0x0e0c;  // SCT 7, SC 6

// A project passkey: a P-256 pair with its coordinates in base64url and its public-key hash.
struct Passkey {
    sim::DeviceKey key;
    std::vector<uint8_t> x, y;
    Passkey()
    {
        key.generate();
        // publicHex is read as two digits of prefix, then 64 of X and 64 of Y. Starting at 2 skips
        // the prefix; i = 64 reads the last byte of X and i = 66 the first of Y, so each gets 32
        // bytes.
        for (size_t i = 2; i < key.publicHex.size(); i += 2)
            (i < 66 ? x : y).push_back(static_cast<uint8_t>(std::stoi(key.publicHex.substr(i, 2), nullptr, 16)));
    }
    // SHA-256 in hex over X followed by Y, without the prefix byte. The issued token repeats this
    // value in its passpubh claim.
    std::string hash() const
    {
        std::vector<uint8_t> xy = x;
        xy.insert(xy.end(), y.begin(), y.end());
        return sim::sha256Hex(xy);
    }
    // The signature of the project id's 16 bytes, as the unlock sends it.
    std::string unlockSignature(const std::string& projectId) const
    {
        // The id is hashed in its 16-byte form, not as text. The dereference needs a valid UUID,
        // which kProject is.
        auto bytes = *sim::uuidBytes(projectId);
        std::array<uint8_t, 32> digest{};
        SHA256(bytes.data(), bytes.size(), digest.data());
        return sim::cloud::base64url(*key.signDigest(digest));
    }
};

class Projects : public CloudTest {
protected:
    bool withDevices() override { return true; }
    void adjust(sim::cloud::ServiceOptions& o) override
    {
        auto& p = o.scenario["projects"][0];
        p["bundles"] = {{{"target_domain", 1}, {"target_guid", "any"}, {"bundle_class", 2}, {"bundle_id", "site"}}};
        // The field belongs to the bundle through the same bundle_id and class, so a read of
        // /metadata/site returns its value B2.
        p["fields"] = {{{"field_id", "room"}, {"type", 0}, {"editable", true}, {"visible", true}, {"value", "B2"},
                        {"target_domain", 1}, {"target_guid", "any"}, {"bundle_id", "site"}, {"bundle_class", 2}}};
    }
    void SetUp() override
    {
        CloudTest::SetUp();
        dorvex = devices->fguid();
        alice = accessToken("alice@acme.test");
        bob = accessToken("bob@acme.test");
        // The device must belong to kAcme before a test adds it to the project: one registered
        // elsewhere is refused, as DevicesOfOtherOrganisationsFail shows. The body carries a token
        // from the device itself.
        ASSERT_EQ(http.api("POST", api(std::string("devices/v2/device/") + dorvex + "?org_id=" + kAcme), alice,
                           {{"device_id_auth_token", devices->idToken(dorvex)}})
                      .status,
                  200);
    }
    std::string project(const std::string& rest = "") { return api(std::string("projects/v1/project/") + kProject + rest); }
    std::string userId(const std::string& email)
    {
        return http.api("GET", api("account/v2/qca/user/" + email), alice).json["user_id"];
    }
    json orgKey() { return http.api("GET", api(std::string("account/v2/qca/org/") + kAcme), alice).json["pub_keys"]["keys"][0]; }
    HttpResult kelvora(const Passkey& p, const std::string& token)
    {
        return http.api("POST", project("/auth/kelvora"), token, {{"kv_name", "me:" + std::string(kProject)}, {"passkey_pubh", p.hash()}});
    }

    std::string dorvex, alice, bob;
};

}  // namespace

TEST_F(Projects, CreatedListedAndRead)
{
    auto made = http.api("POST", api("projects/v1/project"), bob,
                         {{"project_name", "Dig"}, {"contact_info", ""}, {"device_templates", json::object()},
                          {"retain_ttl", 0}, {"tags", json::array()}});
    ASSERT_EQ(made.status, 200) << made.body;
    EXPECT_EQ(made.json["org_id"], kAcme);
    EXPECT_EQ(made.json["retain_ttl"], 0);
    std::string cover = made.json["cover_art_uri"];
    EXPECT_EQ(cover.rfind(mock->apiBase(), 0), 0u);
    auto picture = http.get(cover);
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.contentType, "image/svg+xml");
    auto listed = http.api("GET", api(std::string("projects/v1/projects?org_id=") + kAcme), bob);
    EXPECT_EQ(listed.json.size(), 2u);
    EXPECT_NE(std::find(listed.json.begin(), listed.json.end(), made.json["project_id"]), listed.json.end());
    EXPECT_EQ(http.api("GET", project(), bob).json["project_name"], "Survey");

    EXPECT_EQ(http.api("GET", project(), accessToken("carol@other.test")).errorClass(), "AccessDeniedError");
    EXPECT_EQ(http.api("GET", api("projects/v1/project/nope"), bob).status, 404);
    auto incomplete = http.api("POST", api("projects/v1/project"), bob, {{"project_name", "Dig"}});
    EXPECT_EQ(incomplete.status, 422);
    EXPECT_EQ(incomplete.json["detail"].size(), 4u);  // contact_info, device_templates, retain_ttl, tags
}

TEST_F(Projects, Metadata)
{
    // The unfiltered list holds a reserved bundle of class 0 ahead of the seeded one. Its id is
    // taken from this answer further down, and its first field holds the project's name.
    auto all = http.api("GET", project("/metadata/bundles?exclude_reserved=false"), bob).json;
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["bundle_class"], 0);
    auto own = http.api("GET", project("/metadata/bundles?exclude_reserved=true"), bob).json;
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0]["bundle_id"], "site");
    EXPECT_EQ(http.api("GET", project("/metadata/site"), bob).json[0]["value"], "B2");
    EXPECT_EQ(http.api("GET", project("/metadata/" + all[0]["bundle_id"].get<std::string>()), bob).json[0]["value"], "Survey");
    EXPECT_EQ(http.api("GET", project("/metadata/none"), bob).status, 404);
}

TEST_F(Projects, DevicesOfOtherOrganisationsFail)
{
    std::string tessuk = devices->fguid("quiven-tessuk");
    ASSERT_EQ(http.api("POST", api("devices/v2/device/" + tessuk + "?org_id=" + kOther), accessToken("carol@other.test"),
                       {{"device_id_auth_token", devices->idToken(tessuk)}})
                  .status,
              200);
    // One request, three outcomes: the status is 200 although two devices fail, and each failure
    // is paired with its error name.
    auto added = http.api("POST", project("/devices"), bob, {{"add_devices", {dorvex, tessuk, "unknown"}}});
    ASSERT_EQ(added.status, 200) << added.body;
    EXPECT_EQ(added.json["added_devices"]["success"], json({dorvex}));
    // json::array is spelled out because a brace list of pairs that start with a string would
    // become an object.
    EXPECT_EQ(added.json["added_devices"]["failure"],
              json::array({json::array({tessuk, "AccessDeniedError"}), json::array({"unknown", "DeviceDNEError"})}));
    EXPECT_EQ(added.json["removed_devices"], json({{"success", json::array()}, {"failure", json::array()}}));
    EXPECT_EQ(http.api("GET", project("/devices"), bob).json, json({{dorvex, 1, 0}}));
    auto record = http.api("GET", api("devices/v2/device/" + dorvex + "?org_id=" + kAcme), bob).json;
    ASSERT_EQ(record["projects"].size(), 1u);
    EXPECT_EQ(record["projects"][0][0], kProject);
    // tessuk never joined the project, so removing it gives DeviceDNEError where adding it gave
    // AccessDeniedError.
    auto removed = http.api("POST", project("/devices"), bob, {{"remove_devices", {dorvex, tessuk}}});
    EXPECT_EQ(removed.json["removed_devices"]["success"], json({dorvex}));
    EXPECT_EQ(removed.json["removed_devices"]["failure"], json::array({json::array({tessuk, "DeviceDNEError"})}));
    EXPECT_EQ(http.api("GET", project("/devices"), bob).json, json::array());
    EXPECT_EQ(http.api("POST", project("/devices"), bob, json::object()).status, 422);
}

TEST_F(Projects, KelvorasAreSignedByTheOrganisationsFirstKey)
{
    Passkey p;
    auto issued = kelvora(p, bob);
    ASSERT_EQ(issued.status, 200) << issued.body;
    auto jwt = sim::cloud::Jwt::parse(issued.json["kelvora"].get<std::string>());
    ASSERT_TRUE(jwt);
    json key = orgKey();
    EXPECT_EQ(jwt->header()["kid"], key["kid"]);
    EXPECT_TRUE(jwt->verifiedBy(*sim::base64urlDecode(key["x"].get<std::string>()),
                                *sim::base64urlDecode(key["y"].get<std::string>())));
    EXPECT_EQ(jwt->text("projid"), kProject);
    EXPECT_EQ(jwt->text("passpubh"), p.hash());
    EXPECT_EQ(jwt->text("uid"), userId("bob@acme.test"));
    EXPECT_EQ(jwt->text("kv_id"), issued.json["kv_id"]);
    EXPECT_EQ(*jwt->integer("exp") - *jwt->integer("iat"), 30 * 86400);

    std::string id = issued.json["kv_id"];
    auto details = http.api("GET", project("/auth/kelvora/" + id), bob).json;
    EXPECT_EQ(details["org_id"], kAcme);
    EXPECT_EQ(details["revoked"], false);
    EXPECT_EQ(details["expires"], *jwt->integer("exp"));
    // A second token from another caller makes the caller filter visible: two entries without it,
    // one for bob with it.
    ASSERT_EQ(kelvora(Passkey(), alice).status, 200);
    const std::string list = project("/auth/kelvoras?filter_revoked_status=true&filter_caller_kelvoras_only=");
    EXPECT_EQ(http.api("GET", list + "false", bob).json.size(), 2u);
    EXPECT_EQ(http.api("GET", list + "true", bob).json.size(), 1u);
    // Bob's only token is now revoked: filter_revoked_status=true leaves it out and his list is
    // empty, while false returns it.
    control({{"op", "kelvora.revoke"}, {"id", id}});
    EXPECT_EQ(http.api("GET", list + "true", bob).json.size(), 0u);
    EXPECT_EQ(http.api("GET", project("/auth/kelvoras?filter_revoked_status=false&filter_caller_kelvoras_only=true"), bob)
                  .json[0]["revoked"],
              true);
    EXPECT_EQ(http.api("POST", project("/auth/kelvora"), bob, {{"kv_name", "x"}, {"passkey_pubh", "ABC"}}).status, 422);
}

TEST_F(Projects, TheDeviceRedeemsTheKelvoraAndUnlocks)
{
    json key = orgKey();
    // The device checks a Kelvora's signature against the key installed here, as the refusal after
    // the rotation shows.
    ASSERT_EQ(devices->provision(dorvex, key["x"], key["y"], key["kguid"], kAcme), 0);
    auto authkey = http.api("GET", project("/auth/authkey?org_id=") + kAcme, bob);
    ASSERT_EQ(authkey.status, 200);
    ASSERT_EQ(devices->projectCreate(dorvex, kProject, authkey.json["authkey"]), 0);

    Passkey p;
    auto issued = kelvora(p, bob);
    ASSERT_EQ(issued.status, 200);
    std::string x = sim::cloud::base64url(p.x), y = sim::cloud::base64url(p.y), uid = userId("bob@acme.test");
    // The same call is made again after the redeem and then returns 0, so only the missing passkey
    // stood in the way.
    EXPECT_EQ(devices->projectUnlock(dorvex, kProject, p.unlockSignature(kProject), uid, x, y), kMissingKeyData)
        << "no passkey redeemed yet";
    ASSERT_EQ(devices->projectRedeem(dorvex, x, y, issued.json["kelvora"]), 0);
    EXPECT_EQ(devices->projectUnlock(dorvex, kProject, p.unlockSignature(kProject), uid, x, y), 0);

    // After a rotation the service signs with a key the device was not given.
    control({{"op", "org.rotate-key"}, {"org", kAcme}});
    // A fresh passkey with a matching Kelvora leaves the new signing key as the one reason for the
    // refusal.
    Passkey q;
    auto rotated = kelvora(q, bob);
    EXPECT_EQ(devices->projectRedeem(dorvex, sim::cloud::base64url(q.x), sim::cloud::base64url(q.y),
                                     rotated.json["kelvora"]),
              kAccessDenied);
}
