// The device service with the in-process stand-in: registration with a token the device signed,
// the record as the organisation and as the device see it, changes, secrets, the watch-list
// figures and unregistration, and every refusal.
#include "CloudTest.h"
#include "sim/cloud/Service.h"

#include <QByteArray>

using nlohmann::json;

namespace {

// Adds two devices and two signed-in users of acme to the mock service: alice as admin, bob as
// plain member. No device is registered yet when a test begins, so tests that need a registered
// one do that first.
class Devices : public CloudTest {
protected:
    bool withDevices() override { return true; }
    void SetUp() override
    {
        // Must come first: the devices and the service that the lines below use are created there.
        CloudTest::SetUp();
        dorvex = devices->fguid();
        tessuk = devices->fguid("quiven-tessuk");
        alice = accessToken("alice@acme.test");
        bob = accessToken("bob@acme.test");
    }
    // Address of a device or of something under it. An empty org leaves org_id out, which is how a
    // device asks about itself: device(dorvex, "", "") ends in the identifier alone, while
    // device(dorvex) ends in "?org_id=" and acme's identifier.
    std::string device(const std::string& fguid, const std::string& rest = "", const std::string& org = kAcme)
    {
        return api("devices/v2/device/" + fguid + rest + (org.empty() ? "" : "?org_id=" + org));
    }
    // Two tokens take part: the given one says who is asking, and the one in the body, signed by
    // the device, proves which device is meant.
    HttpResult registerDevice(const std::string& fguid, const std::string& token, const std::string& org = kAcme)
    {
        return http.api("POST", device(fguid, "", org), token,
                        {{"device_id_auth_token", devices->idToken(fguid)}, {"device_name", "Desk"}});
    }
    // Signs the device in with its own token. Without an access token in the answer, the
    // conversion to a string throws and the test fails there.
    std::string deviceAccess(const std::string& fguid)
    {
        return authorize({{"device_id_token", devices->idToken(fguid)}}).json["access_token"];
    }

    std::string dorvex, tessuk, alice, bob;
};

// True for 8 to 32 characters with at least one digit, one capital and one small ASCII letter.
// Other characters are allowed: "abcdefg1" fails for want of a capital, "Abcdefg1" passes.
bool isDevicePassword(const std::string& s)
{
    auto has = [&](char lo, char hi) { return std::any_of(s.begin(), s.end(), [&](char c) { return c >= lo && c <= hi; }); };
    return s.size() >= 8 && s.size() <= 32 && has('0', '9') && has('A', 'Z') && has('a', 'z');
}

}  // namespace

TEST_F(Devices, RegistrationWithATokenTheDeviceSigned)
{
    auto r = registerDevice(dorvex, alice);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["fguid"], dorvex);
    EXPECT_TRUE(r.json["customer_registration_date"].is_number_integer());
    EXPECT_EQ(r.json["device_info"]["device_name"], "Desk");
    std::string code = r.json["admin_recovery_code"];
    EXPECT_TRUE(isDevicePassword(code)) << code;
    // The registration must hand out the organisation's own first public key, so it is compared
    // with what the account service says.
    const json org = http.api("GET", api(std::string("account/v2/qca/org/") + kAcme), alice).json;
    EXPECT_EQ(r.json["provisioned_acct_kguid"], org["pub_keys"]["keys"][0]["kguid"]);
    EXPECT_EQ(r.json["provisioned_acct_pub_key"], org["pub_keys"]["keys"][0]);

    // The recovery code is also stored as a secret of the device. There it is base64, so it is
    // decoded before the comparison.
    auto secret = http.api("GET", device(dorvex, "/secrets/ADMIN_RECOVERY_CODE"), alice);
    ASSERT_EQ(secret.status, 200);
    EXPECT_EQ(secret.json["device_id"], dorvex);
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(secret.json["secret_bytes"])).toStdString(), code);

    // The size is asserted first because the next check reads element 0.
    auto listed = http.api("GET", api(std::string("devices/v2/devices?org_id=") + kAcme), bob);
    ASSERT_EQ(listed.json.size(), 1u);
    EXPECT_FALSE(listed.json[0].contains("admin_recovery_code"));  // bob is no admin
    auto itself = http.api("GET", device(dorvex, "", ""), deviceAccess(dorvex));
    ASSERT_EQ(itself.status, 200);
    EXPECT_EQ(itself.json["customer_registration_date"], r.json["customer_registration_date"]);

    auto renamed = http.api("PUT", device(dorvex), bob, {{"device_name", "Renamed"}, {"tags", {"lab"}}});
    EXPECT_EQ(renamed.json["device_info"]["device_name"], "Renamed");
    EXPECT_EQ(renamed.json["tags"], json({"lab"}));

    // A plain member may unregister a device, just as bob could rename it above.
    auto gone = http.api("DELETE", device(dorvex), bob);
    ASSERT_EQ(gone.status, 200);
    EXPECT_EQ(gone.json["unregistered"], true);
    EXPECT_FALSE(gone.json["serial_no"].get<std::string>().empty());
    // The device can still sign in and read its own record, but the registration date is gone from
    // it.
    EXPECT_FALSE(http.api("GET", device(dorvex, "", ""), deviceAccess(dorvex)).json.contains("customer_registration_date"));
    // Outside the organisation now, so for its users it does not exist.
    EXPECT_EQ(http.api("GET", device(dorvex), bob).errorClass(), "DeviceDNEError");
    // Unregistering leaves nothing that blocks a new registration, and a member may do it as well
    // as an admin.
    EXPECT_EQ(registerDevice(dorvex, bob).status, 200);  // and again
}

TEST_F(Devices, Refusals)
{
    // dorvex is registered to acme and tessuk is not, so the rows can tell a device that is
    // already taken from one that is still free.
    ASSERT_EQ(registerDevice(dorvex, alice).status, 200);
    std::string carol = accessToken("carol@other.test"), itself = deviceAccess(tessuk);
    // The rows also fix the order of the checks. "a device registers" sends a worthless token and
    // still gets AccessDeniedError, so the caller's role counts before the token; "a name that is
    // no text" gets 422 with the same token, so the shape of the body does too. In this table the
    // 400 and 403 answers carry an error name, while 401, 404 and 422 carry none.
    const Refusal cases[] = {
        {"unknown device", [&] { return http.api("GET", device("00000000-0000-0000-0000-000000000000"), alice); }, 400, "DeviceDNEError"},
        {"another organisation's device", [&] { return http.api("GET", device(dorvex, "", kOther), carol); }, 400, "DeviceDNEError"},
        {"a user without org_id", [&] { return http.api("GET", device(dorvex, "", ""), carol); }, 403, "AccessDeniedError"},
        {"another organisation named", [&] { return http.api("GET", device(dorvex, "", kOther), alice); }, 403, "AccessDeniedError"},
        {"registered to another organisation", [&] { return registerDevice(dorvex, carol, kOther); }, 403, "AccessDeniedError"},
        {"registered already", [&] { return registerDevice(dorvex, alice); }, 400, "CustomerDeviceAlreadyRegisteredError"},
        {"another device's token", [&] { return http.api("POST", device(tessuk), alice, {{"device_id_auth_token", devices->idToken(dorvex)}}); }, 400, "InvalidDeviceIDAuthToken"},
        {"not a token", [&] { return http.api("POST", device(tessuk), alice, {{"device_id_auth_token", "x.y.z"}}); }, 400, "InvalidDeviceIDAuthToken"},
        {"no org_id", [&] { return http.api("POST", device(tessuk, "", ""), alice, {{"device_id_auth_token", "x"}}); }, 422, ""},
        {"a name that is no text", [&] { return http.api("POST", device(tessuk), alice, {{"device_id_auth_token", "x"}, {"device_name", 7}}); }, 422, ""},
        {"a device reads another", [&] { return http.api("GET", device(dorvex, "", ""), itself); }, 403, "AccessDeniedError"},
        {"a device registers", [&] { return http.api("POST", device(tessuk), itself, {{"device_id_auth_token", "x"}}); }, 403, "AccessDeniedError"},
        {"a device on an account path", [&] { return http.api("GET", api("account/v2/qca/user/bob@acme.test"), itself); }, 403, "UserAccessNotAllowedError"},
        {"a device lists projects", [&] { return http.api("GET", api(std::string("projects/v1/projects?org_id=") + kAcme), itself); }, 403, "AccessDeniedError"},
        {"a member reads a secret", [&] { return http.api("GET", device(dorvex, "/secrets/ADMIN_RECOVERY_CODE"), bob); }, 403, "AccessDeniedError"},
        {"a missing secret", [&] { return http.api("GET", device(dorvex, "/secrets/NONE"), alice); }, 404, ""},
        {"no token", [&] { return http.api("GET", device(dorvex), ""); }, 401, ""},
    };
    expectRefusals(cases);
}

TEST_F(Devices, SecretsAreStoredReadAndDeleted)
{
    ASSERT_EQ(registerDevice(dorvex, alice).status, 200);
    const std::string s = device(dorvex, "/secrets/NOTE");
    auto stored = http.api("PUT", s, alice, {{"secret_bytes", "aGVsbG8="}});
    EXPECT_EQ(stored.json, json({{"device_id", dorvex}, {"secret_key", "NOTE"}, {"secret_bytes", "aGVsbG8="}}));
    EXPECT_EQ(http.api("GET", s, alice).json["secret_bytes"], "aGVsbG8=");
    // A number in place of text is refused, and the delete that follows still finds the secret
    // stored before.
    EXPECT_EQ(http.api("PUT", s, alice, {{"secret_bytes", 1}}).status, 422);
    EXPECT_EQ(http.api("DELETE", s, alice).json, json(true));
    // The answer says whether something was deleted, so repeating the call is no error but gives
    // false.
    EXPECT_EQ(http.api("DELETE", s, alice).json, json(false));
}

TEST_F(Devices, WatchListFigures)
{
    ASSERT_EQ(registerDevice(dorvex, alice).status, 200);
    for (const char* client : {"w1", "w2"})
        control({{"op", "watch"}, {"device", dorvex}, {"client", client}});
    // An updater is counted apart: two plain clients and this one give 2 watchers and 1 updater,
    // not 3 watchers.
    control({{"op", "watch"}, {"device", dorvex}, {"client", "u1"}, {"updater", true}});
    const std::string metrics = device(dorvex, "/watchlist/metrics");
    EXPECT_EQ(http.api("GET", metrics, bob).json, json({{"watchers", 2}, {"updaters", 1}}));
    // The device may read its own figures, without naming an organisation.
    EXPECT_EQ(http.api("GET", device(dorvex, "/watchlist/metrics", ""), deviceAccess(dorvex)).json["watchers"], 2);
    advanceClock(61);  // an updater counts while it sent in the last 60 s
    // Only the updater has dropped out after 61 seconds; the watchers do not expire with it.
    EXPECT_EQ(http.api("GET", metrics, bob).json, json({{"watchers", 2}, {"updaters", 0}}));
    // Removing w1 leaves w2, so the count falls from 2 to 1. The second call finds nothing to
    // remove and answers false.
    EXPECT_EQ(http.api("DELETE", device(dorvex, "/watchlist/unwatch/w1"), bob).json, json(true));
    EXPECT_EQ(http.api("DELETE", device(dorvex, "/watchlist/unwatch/w1"), bob).json, json(false));
    EXPECT_EQ(http.api("GET", metrics, bob).json["watchers"], 1);
}

TEST_F(Devices, TheFirstPowerOnEventDatesTheRecord)
{
    ASSERT_EQ(registerDevice(dorvex, alice).status, 200);
    // Registration alone does not set the date, so the value read below can come only from the
    // event.
    EXPECT_FALSE(http.api("GET", device(dorvex), bob).json.contains("first_poweron_date"));
    json event = {{"evt_data", {{"evt_type", "DEVICE_EVENT"}, {"event", "hw.1pod"}, {"fguid", dorvex},
                                {"data", {{"1pod_ts", "2024-05-06T07:08:09.000Z"}}}}}};
    // The event is recorded directly in the service's state, without a request. The service's
    // current time is passed along as a separate argument.
    mock->run([&](sim::cloud::Service& s) { s.state().recordEvent(dorvex, event, s.clock().now()); });
    // This is 2024-05-06T07:08:09Z in Unix seconds: the date is the event's own "1pod_ts", not the
    // time at which it was recorded.
    EXPECT_EQ(http.api("GET", device(dorvex), bob).json["first_poweron_date"], 1714979289);
}

TEST_F(Devices, AnEnrolmentMayCarryTheDevicesToken)
{
    // The enrolment needs no access token, and dorvex belongs to no organisation at this point.
    json body = {{"password", kPassword},
                 {"consents", {{"services_agreement", true}, {"optional_consents", json::array()}}},
                 {"org_name", "Newco"},
                 {"full_name", json::object()},
                 {"device_id_auth_token", devices->idToken(dorvex)}};
    EXPECT_EQ(http.api("POST", api("account/v2/qca/org/enroll/gina@new.test"), "", body).status, 200);
}

TEST_F(Devices, TheOwnersTelemetryConsentIsSeededTrueFalseOrAbsent)
{
    // Reads the record as the device itself, so it need not be registered. Each call signs in
    // again and sees the current state.
    const auto read = [&] { return http.api("GET", device(dorvex, "", ""), deviceAccess(dorvex)); };
    auto first = read();
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.json["telemetry_enabled"], false);
    // The rows run in order on one device. "absent" follows a row that set the field, so its
    // removal can be seen, and the last row, a plain boolean instead of a word, brings the field
    // back as true.
    const struct {
        json value;
        json answered;
        json held;  // null: the record leaves the field out
    } cases[] = {
        {"true", true, true},
        {"false", false, false},
        {"absent", "absent", nullptr},
        {true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        const json answer = control({{"op", "device.set"}, {"fguid", dorvex}, {"telemetry", c.value}});
        ASSERT_FALSE(answer.contains("error")) << answer.dump();
        EXPECT_EQ(answer["telemetry"], c.answered);
        const auto record = read();
        ASSERT_EQ(record.status, 200);
        if (c.held.is_null())
            EXPECT_FALSE(record.json.contains("telemetry_enabled"));
        else
            EXPECT_EQ(record.json["telemetry_enabled"], c.held);
    }
    // A word it does not know changes nothing.
    EXPECT_TRUE(control({{"op", "device.set"}, {"fguid", dorvex}, {"telemetry", "yes"}}).contains("error"));
    // Still true from the last row, which shows that the refused word did not touch the setting.
    EXPECT_EQ(read().json["telemetry_enabled"], true);
}
