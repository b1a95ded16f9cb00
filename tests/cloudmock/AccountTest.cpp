// The account service: enrolment, its mail and activation, then sign-in; the user's records,
// the organisation and its teams, each with who may read or change them.
#include "CloudTest.h"

#include <functional>

using nlohmann::json;

namespace {

// A body the service accepts as it stands. The refusal cases each spoil one thing in a copy, so a
// refusal can be put down to that one change.
json enrolment(const std::string& password = kPassword)
{
    return {{"password", password},
            {"consents", {{"services_agreement", true}, {"optional_consents", {"device_telemetry"}}}},
            {"org_name", "Newco"},
            {"full_name", {{"first_name", "Dave"}, {"last_name", "Day"}}},
            {"acct_contact_name", {{"first_name", "Dave"}}},
            {"preferred_language", "en"}};
}

using Account = CloudTest;

}  // namespace

TEST_F(Account, EnrolmentMailActivationAndSignIn)
{
    // The empty third argument means no access token: someone who enrols has no account yet to
    // sign in with.
    auto enrolled = http.api("POST", api("account/v2/qca/org/enroll/dave@new.test"), "", enrolment());
    ASSERT_EQ(enrolled.status, 200) << enrolled.body;
    EXPECT_EQ(enrolled.json["email"], "dave@new.test");
    EXPECT_EQ(enrolled.json["activated"], false);
    EXPECT_EQ(enrolled.json["enabled"], true);
    // The contact name comes back just as sent, with no last_name added to it.
    EXPECT_EQ(enrolled.json["contact_name"], json({{"first_name", "Dave"}}));
    EXPECT_EQ(enrolled.json["pub_keys"]["keys"].size(), 1u);
    std::string org = enrolled.json["org_id"];

    // The password is right, so it is the missing activation alone that stops this sign-in.
    auto early = authorize({{"qca_username", "dave@new.test"}, {"qca_password", kPassword}});
    EXPECT_EQ(early.json["error_class"], "InvalidQuivenCloudAccount");

    auto mails = control({{"op", "mail"}, {"to", "dave@new.test"}})["mails"];
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["kind"], "activation");
    EXPECT_EQ(mails[0]["data"]["org_id"], org);
    std::string token = mails[0]["data"]["token"];
    // The token a test reads from the data must be the one a person would find in the mail's text.
    EXPECT_NE(mails[0]["text"].get<std::string>().find(token), std::string::npos);

    const std::string activate = api("account/v2/qca/org/" + org + "/user/activate/" + token);
    // Activation states the consents again, this time with no optional ones. They replace those of
    // the enrolment: device_telemetry was agreed to there, and the user record read at the end has
    // an empty list.
    json request = {{"client_id", kClient}, {"password", kPassword},
                    {"consents", {{"services_agreement", true}, {"optional_consents", json::array()}}}};
    auto done = http.api("PUT", activate, "", request);
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(done.json, json({{"activated", true}}));
    // The link works once: the very same request, password and all, is refused the second time.
    auto again = http.api("PUT", activate, "", request);
    EXPECT_EQ(again.status, 403);
    EXPECT_EQ(again.json["error_class"], "UserAccessNotAllowedError");

    std::string access = signIn("dave@new.test")["access_token"];
    auto me = http.api("GET", api("account/v2/qca/user/dave@new.test"), access);
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.json["org_id"], org);
    // Whoever enrols an organisation becomes its admin.
    EXPECT_EQ(me.json["is_admin"], true);
    EXPECT_EQ(me.json["activated"], true);
    EXPECT_EQ(me.json["consents"]["optional_consents"], json::array());
    EXPECT_EQ(me.json["full_name"]["last_name"], "Day");
    // The language goes in as preferred_language and comes out under the shorter key.
    EXPECT_EQ(me.json["preferred_lang"], "en");
}

// One command replaces reading the mail and sending the PUT. It keeps the rule that an account is
// activated once, as the second call answers with an error, and the sign-in afterwards shows that
// the account really opened.
TEST_F(Account, TheControlCommandFollowsTheActivationLink)
{
    ASSERT_EQ(http.api("POST", api("account/v2/qca/org/enroll/erin@new.test"), "", enrolment()).status, 200);
    EXPECT_EQ(control({{"op", "activate"}, {"email", "erin@new.test"}}), json({{"activated", true}}));
    EXPECT_TRUE(control({{"op", "activate"}, {"email", "erin@new.test"}}).contains("error"));
    EXPECT_EQ(authorize({{"qca_username", "erin@new.test"}, {"qca_password", kPassword}}).status, 200);
}

// Two kinds of refusal are told apart. A well-formed request that breaks a rule of the service
// gets 400 and an error_class; one whose shape or values do not fit the schema gets 422 and a
// detail list, where loc is the path to the offending field.
TEST_F(Account, EnrolmentRefusals)
{
    auto without = [](const char* key) {
        json j = enrolment();
        j.erase(key);
        return j;
    };
    json noAgreement = enrolment();
    noAgreement["consents"]["services_agreement"] = false;
    json unknownConsent = enrolment();
    unknownConsent["consents"]["optional_consents"] = {"marketing"};
    json badAddress = enrolment();
    // The key lacks its second underscore. The first item of the answer names street_addr_1, the
    // key the service expected, not the one that was sent.
    badAddress["physical_address"] = {{"street_addr1", "1 Way"}};
    json badDevice = enrolment();
    // A string in the wrong form still counts as a bad token, 400, and not as a schema error.
    badDevice["device_id_auth_token"] = "not.a.token";
    struct Case {
        const char* name;
        std::string email, body;
        int status;
        const char* errorClass;
        json loc;  // of the first 422 item
    };
    // The two weak passwords fail for different reasons: Passw0rdxx has ten characters but no
    // symbol, a1! has a symbol but only three characters. A loc such as {"body", "password"}
    // becomes a JSON array of two strings, since its elements are not pairs. The address in the
    // last row is part of the path, yet its error is reported under body as well.
    const Case cases[] = {
        {"taken", "bob@acme.test", enrolment().dump(), 400, "UserAlreadyExistsError", nullptr},
        {"no symbol", "f@new.test", enrolment("Passw0rdxx").dump(), 400, "ComplexPasswordRequiredError", nullptr},
        {"too short", "f@new.test", enrolment("a1!").dump(), 400, "ComplexPasswordRequiredError", nullptr},
        {"no agreement", "f@new.test", noAgreement.dump(), 400, "MissingRequiredConsentsError", nullptr},
        {"bad device token", "f@new.test", badDevice.dump(), 400, "InvalidDeviceIDAuthToken", nullptr},
        {"no password", "f@new.test", without("password").dump(), 422, "", {"body", "password"}},
        {"no full name", "f@new.test", without("full_name").dump(), 422, "", {"body", "full_name"}},
        {"unknown consent", "f@new.test", unknownConsent.dump(), 422, "", {"body", "consents", "optional_consents"}},
        {"address keys", "f@new.test", badAddress.dump(), 422, "", {"body", "physical_address", "street_addr_1"}},
        {"not JSON", "f@new.test", "{\"password\": ", 422, "", {"body", 0}},
        {"not an address", "f.new.test", enrolment().dump(), 422, "", {"body", "email"}},
    };
    for (const auto& c : cases) {
        // Sent as raw text, because the cut-off body of the "not JSON" row could not be built as a
        // JSON value. The content type must then be given by hand.
        auto r = http.send("POST", api("account/v2/qca/org/enroll/" + c.email), c.body,
                           {{"Content-Type", "application/json"}});
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        if (c.status == 422) {
            ASSERT_TRUE(r.json.contains("detail")) << c.name;
            EXPECT_EQ(r.json["detail"][0]["loc"], c.loc) << c.name << ": " << r.body;
            EXPECT_TRUE(r.json["detail"][0].contains("msg") && r.json["detail"][0].contains("type")) << c.name;
        } else {
            EXPECT_EQ(r.errorClass(), c.errorClass) << c.name;
        }
    }
    // No recipient is named, so this covers the whole mailbox: none of the refused enrolments may
    // have sent an activation mail.
    EXPECT_TRUE(control({{"op", "mail"}})["mails"].empty());
}

TEST_F(Account, WhoReadsWhichUser)
{
    std::string alice = accessToken("alice@acme.test"), bob = accessToken("bob@acme.test");
    struct Case {
        const char* name;
        // Refers to the two strings above, which outlive the table, instead of copying the token
        // into every row.
        const std::string& token;
        std::string path;
        int status;
        const char* errorClass;
    };
    // Read the rows in pairs. An admin gets 403 for an existing user of another organisation but
    // 400 for an address nobody has. A member may read the organisation, its teams and their
    // members, but the list of users is for the admin.
    const Case cases[] = {
        {"self", bob, "user/bob@acme.test", 200, ""},
        {"admin reads a member", alice, "user/bob@acme.test", 200, ""},
        {"member reads the admin", bob, "user/alice@acme.test", 403, "UserAccessNotAllowedError"},
        {"admin reads another org", alice, "user/carol@other.test", 403, "UserAccessNotAllowedError"},
        {"admin reads nobody", alice, "user/nobody@acme.test", 400, "UserDNEError"},
        {"orgs", bob, "user/bob@acme.test/orgs", 200, ""},
        {"alert tags", bob, "user/bob@acme.test/prefs/alerts/tags", 200, ""},
        {"contact methods", bob, "user/bob@acme.test/prefs/alerts/methods", 200, ""},
        {"member reads others' tags", bob, "user/alice@acme.test/prefs/alerts/tags", 403, "UserAccessNotAllowedError"},
        {"organisation", bob, std::string("org/") + kAcme, 200, ""},
        {"another organisation", bob, std::string("org/") + kOther, 403, "UserAccessNotAllowedError"},
        {"teams", bob, std::string("org/") + kAcme + "/teams", 200, ""},
        {"users, member", bob, std::string("org/") + kAcme + "/users", 403, "UserAccessNotAllowedError"},
        {"users, admin", alice, std::string("org/") + kAcme + "/users", 200, ""},
        {"team", bob, std::string("team/") + kTeam, 200, ""},
        {"team members", bob, std::string("team/") + kTeam + "/members", 200, ""},
        {"unknown team", bob, "team/nope", 400, "AccountDNEError"},
    };
    for (const auto& c : cases) {
        auto r = http.api("GET", api("account/v2/qca/" + c.path), c.token);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        // Successful rows expect an empty class, so an error body sent along with a 200 would fail
        // here.
        EXPECT_EQ(r.errorClass(), c.errorClass) << c.name;
    }
    // Whole documents are compared here and below, so a field added to the answer or left out of
    // it breaks the test, even where the status stays 200.
    auto orgs = http.api("GET", api("account/v2/qca/user/alice@acme.test/orgs"), alice).json;
    EXPECT_EQ(orgs, json::parse(R"([{"org_id":")" + std::string(kAcme) +
                                R"(","user_owner":true,"privileges":["admin","member"]}])"));
    // The inner pair makes this an object, not an array: teams maps each team id to its name.
    EXPECT_EQ(http.api("GET", api("account/v2/qca/user/bob@acme.test"), bob).json["teams"], json({{kTeam, "Field"}}));
    EXPECT_EQ(http.api("GET", api("account/v2/qca/user/bob@acme.test/prefs/alerts/methods"), bob).json,
              json({{"email", "bob@acme.test"}}));
    // A member_count of 1 agrees with the member list read next, which holds bob alone; the admin
    // belongs to the organisation without being in the team.
    auto teams = http.api("GET", api(std::string("account/v2/qca/org/") + kAcme + "/teams"), bob).json;
    EXPECT_EQ(teams, json::parse(R"([{"team_id":")" + std::string(kTeam) + R"(","org_id":")" + kAcme +
                                 R"(","team_name":"Field","enabled":true,"member_count":1}])"));
    EXPECT_EQ(http.api("GET", api(std::string("account/v2/qca/team/") + kTeam + "/members"), bob).json["members"],
              json({"bob@acme.test"}));
    // Two users, alice and bob: carol belongs to the other organisation and must not be counted.
    EXPECT_EQ(http.api("GET", api(std::string("account/v2/qca/org/") + kAcme + "/users"), alice).json.size(), 2u);
    // With no token the detail is "Not authenticated"; a token of the wrong kind gets another text
    // below, though both are 401.
    auto anonymous = http.api("GET", api("account/v2/qca/user/bob@acme.test"), "");
    EXPECT_EQ(anonymous.status, 401);
    EXPECT_EQ(anonymous.json, json({{"detail", "Not authenticated"}}));
    // Only an access token opens the API: the refresh and ID tokens of the same sign-in, signed
    // by the same key, do not.
    const json tokens = signIn("bob@acme.test");
    for (const char* kind : {"refresh_token", "id_token"}) {
        auto offered = http.api("GET", api("account/v2/qca/user/bob@acme.test"), tokens[kind].get<std::string>());
        EXPECT_EQ(offered.status, 401) << kind;
        EXPECT_EQ(offered.json, json({{"detail", "Could not validate credentials"}})) << kind;
    }
}

TEST_F(Account, OnlyAnAdminChangesTheOrganisation)
{
    const std::string org = api(std::string("account/v2/qca/org/") + kAcme);
    // The body is a valid change, so the 403 can only come from the caller's role.
    auto member = http.api("PUT", org, accessToken("bob@acme.test"), {{"org_name", "Mine"}});
    EXPECT_EQ(member.status, 403);
    EXPECT_EQ(member.json["error_class"], "UserAccessNotAllowedError");
    std::string alice = accessToken("alice@acme.test");
    // Sent by the admin, so the role check passes and the number in place of a string is what gets
    // refused.
    auto bad = http.api("PUT", org, alice, {{"phone_number", 5}});
    EXPECT_EQ(bad.status, 422);
    EXPECT_EQ(bad.json["detail"][0]["loc"], json({"body", "phone_number"}));
    auto changed = http.api("PUT", org, alice, {{"org_name", "Acme Ltd"}, {"phone_number", "+1 555"}});
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(changed.json["org_name"], "Acme Ltd");
    // The request did not mention contact_name, and it is still there: the PUT changes the fields
    // it is given and leaves the others.
    EXPECT_EQ(changed.json["contact_name"], json({{"first_name", "Al"}, {"last_name", "Ice"}}));
    // Read back with a separate request, to show that the change was stored and not merely echoed
    // in the reply.
    EXPECT_EQ(http.api("GET", org, alice).json["phone_number"], "+1 555");
}
