// Every operation of the service against the mock cloud, through the holder's real client: what
// went out on the wire, and the reply decoded by the records, which were written apart from the
// mock's answers.
#include "ApiTest.h"

#include <string>
#include <vector>

#include "cloud/api/QuivenAPI.h"

using namespace quiven;
using Json = nlohmann::json;

namespace {

// GoogleTest builds a new fixture object for every test, so each test gets its own api and its own
// client. The usual step is a call through service(), then expectSent for the request just made,
// then checks on the decoded reply.
class ServiceTest : public ApiTest {
protected:
    // Tests start with alice's access token in the client. A test that acts as somebody else
    // replaces it first, as AccountOperations does for dave.
    void SetUp() override
    {
        ApiTest::SetUp();
        alice = accessToken("alice@acme.test");
        api.client().updateAccessToken(alice);
    }
    // Encodes the record and parses the text again, so that an expected body is compared as JSON
    // values: key order and spacing do not matter. The field names come from the encoder itself;
    // where a test must pin the names, it writes the JSON out, as the device lists in
    // ProjectOperations do.
    template <class T>
    static Json wire(const T& record)
    {
        return Json::parse(quiven::json::encode(record));
    }
    // The stand-in device, registered with Acme (by an earlier test of this run, or now).
    std::string registered(const std::string& fguid)
    {
        // The result is dropped on purpose, since the device may already be registered. The read
        // on the next line decides whether the device is usable.
        await(service().registerDevice(fguid, kAcme, DeviceRegisterRequestDTO{devices->idToken(fguid), "Desk"}));
        EXPECT_TRUE(await(service().retrieveDevice(fguid, kAcme)));
        // Takes the two requests made here off the record, so that a caller's own sent() begins
        // with the caller's first request.
        sent();
        return fguid;
    }
    QuivenAPIService& service() { return api.client(); }

    QuivenAPI api{false, NetworkEnvironment::development};
    // Kept beside the client's copy so that a test can compare it with the authorization header
    // that went out.
    std::string alice;
};

// The query of operations called with an organisation. Where a test passes std::nullopt instead,
// the expected target has no query for it.
const std::string kAcmeQuery = std::string("?org_id=") + kAcme;

}  // namespace

TEST_F(ServiceTest, AccountOperations)
{
    // The same record goes to enroll() and, through wire(), into the expected body, so a field
    // lost on the way shows up as a difference.
    const OrgEnrollRequestDTO enrolment{kPassword, ConsentsDTO{true, {}}, std::nullopt, "Newco",
                                        ContactNameDTO{"Dave", "Day"}, "en", ContactNameDTO{"Dave", ""}, std::nullopt, "555"};
    service().updateAccessToken("");
    const auto enrolled = await(service().enroll("dave@new.test", enrolment));
    expectSent("POST", "/account/v2/qca/org/enroll/dave%40new.test", wire(enrolment));
    ASSERT_TRUE(enrolled);
    EXPECT_EQ(enrolled->email, "dave@new.test");

    // The activation token is not in the enrolment reply as used here; it is read from the mail
    // that the mock recorded for dave. It then becomes the last segment of the activation path.
    const Json mails = control({{"op", "mail"}, {"to", "dave@new.test"}})["mails"];
    // Must stop the test when no mail came: indexing a const Json array past its end is undefined
    // behaviour.
    ASSERT_EQ(mails.size(), 1u);
    const std::string activation = mails[0]["data"]["token"];
    const ActivateUserRequest activate{kClient, kPassword, ConsentsDTO{true, {}}};
    const auto activated = await(service().activateUser(enrolled->orgId, activation, activate));
    expectSent("PUT", "/account/v2/qca/org/" + enrolled->orgId + "/user/activate/" + activation, wire(activate));
    ASSERT_TRUE(activated);
    EXPECT_TRUE(activated->activated);

    // Dave's token is asked for only after the account has been activated. From here on the calls
    // go out with it and no longer with alice's.
    service().updateAccessToken(accessToken("dave@new.test"));
    const auto user = await(service().retrieveUser("dave@new.test"));
    expectSent("GET", "/account/v2/qca/user/dave%40new.test");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->userId, enrolled->userId);
    const auto orgs = await(service().listUserOrgs("dave@new.test"));
    expectSent("GET", "/account/v2/qca/user/dave%40new.test/orgs");
    ASSERT_TRUE(orgs);
    // Enrolment made one organisation for dave, and he belongs to no other.
    ASSERT_EQ(orgs->size(), 1u);
    EXPECT_TRUE(await(service().listUserAlertTags("dave@new.test")));
    expectSent("GET", "/account/v2/qca/user/dave%40new.test/prefs/alerts/tags");
    EXPECT_TRUE(await(service().listUserContactMethods("dave@new.test")));
    expectSent("GET", "/account/v2/qca/user/dave%40new.test/prefs/alerts/methods");
}

TEST_F(ServiceTest, OrganisationAndTeamOperations)
{
    const std::string org = std::string("/account/v2/qca/org/") + kAcme;
    // This read has to come before the rename below, because it expects the name "Acme" and the
    // rename turns it into "Acme Two".
    const auto acme = await(service().retrieveOrganization(kAcme));
    expectSent("GET", org);
    ASSERT_TRUE(acme);
    EXPECT_EQ(acme->orgName, "Acme");
    const ModifyOrganizationRequestDTO rename{"Acme Two"};
    const auto renamed = await(service().modifyOrganization(kAcme, rename));
    expectSent("PUT", org, wire(rename));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->orgName, "Acme Two");
    const auto teams = await(service().listOrganizationTeams(kAcme));
    expectSent("GET", org + "/teams");
    ASSERT_TRUE(teams);
    ASSERT_EQ(teams->size(), 1u);
    const auto users = await(service().listOrganizationUsers(kAcme));
    expectSent("GET", org + "/users");
    ASSERT_TRUE(users);
    // The organisation has two users but the team only one member, so a mix-up of the two lists
    // would show in the counts.
    EXPECT_EQ(users->size(), 2u);
    const auto team = await(service().retrieveTeam(kTeam));
    expectSent("GET", std::string("/account/v2/qca/team/") + kTeam);
    ASSERT_TRUE(team);
    EXPECT_EQ(team->teamName, "Field");
    const auto members = await(service().retrieveTeamMembers(kTeam));
    expectSent("GET", std::string("/account/v2/qca/team/") + kTeam + "/members");
    ASSERT_TRUE(members);
    EXPECT_EQ(members->members.size(), 1u);
}

TEST_F(ServiceTest, DeviceOperations)
{
    // A different device from the "quiven-tessuk" one that other tests register. This test takes
    // it through its whole life, from registration to removal, so the order of the steps matters.
    const std::string fguid = devices->fguid();
    const std::string device = "/devices/v2/device/" + fguid;
    const DeviceRegisterRequestDTO registration{devices->idToken(fguid), "Desk"};
    const auto registeredDevice = await(service().registerDevice(fguid, kAcme, registration));
    expectSent("POST", device + kAcmeQuery, wire(registration));
    ASSERT_TRUE(registeredDevice);
    EXPECT_EQ(registeredDevice->fguid, fguid);

    const auto all = await(service().listAllDevices(kAcme));
    expectSent("GET", "/devices/v2/devices" + kAcmeQuery);
    ASSERT_TRUE(all);
    // Whole records are compared, so the list must hold this device and no other, with the same
    // details that registration returned. That also means it must run before the rename changes
    // deviceName.
    EXPECT_EQ(*all, std::vector<GeneralDeviceDetails>{*registeredDevice});
    const auto read = await(service().retrieveDevice(fguid, kAcme));
    expectSent("GET", device + kAcmeQuery);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, *registeredDevice);
    const DeviceModifyRequestDTO rename{"Renamed"};
    const auto renamed = await(service().modifyDevice(fguid, kAcme, rename));
    expectSent("PUT", device + kAcmeQuery, wire(rename));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->deviceInfo.deviceName, "Renamed");
    EXPECT_TRUE(await(service().listDeviceContainers(fguid, kAcme)));
    expectSent("GET", device + "/containers" + kAcmeQuery);

    const DeviceStoreSecretRequest secret{"aGVsbG8="};
    // With std::nullopt for the organisation the target ends at the key, without a query. The
    // three secret operations share this path and differ in the method: PUT, GET and DELETE.
    const auto stored = await(service().storeSecret(fguid, "NOTE", std::nullopt, secret));
    expectSent("PUT", device + "/secrets/NOTE", wire(secret));
    EXPECT_EQ(stored, (DeviceSecretDTO{fguid, "NOTE", "aGVsbG8="}));
    EXPECT_EQ(await(service().retrieveSecret(fguid, "NOTE", std::nullopt)), (DeviceSecretDTO{fguid, "NOTE", "aGVsbG8="}));
    expectSent("GET", device + "/secrets/NOTE");
    // The result holds either a bool or an error. Comparing it with true demands a decoded true; a
    // bare truth test would also pass for a decoded false.
    EXPECT_EQ(await(service().deleteSecret(fguid, "NOTE", std::nullopt)), true);
    expectSent("DELETE", device + "/secrets/NOTE");

    EXPECT_TRUE(await(service().retrieveMetrics(fguid, kAcme)));
    expectSent("GET", device + "/watchlist/metrics" + kAcmeQuery);
    // Nobody watches under this name, and the answer is a decoded false, not an error. A caller
    // therefore has to look at the value as well as at success.
    EXPECT_EQ(await(service().removeWatcher(fguid, "nobody", std::nullopt)), false);
    expectSent("DELETE", device + "/watchlist/unwatch/nobody");

    // Comes last because the steps above need the device to be registered.
    const auto gone = await(service().unregisterDevice(fguid, kAcme));
    expectSent("DELETE", device + kAcmeQuery);
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->unregistered);
}

TEST_F(ServiceTest, TheDeviceReadsItsOwnRecordWithItsToken)
{
    const std::string fguid = registered(devices->fguid("quiven-tessuk"));
    const std::string asDevice = deviceAccessToken(fguid);
    // A token given this way serves one request. The first read below goes out with it and the
    // second falls back to alice's access token, which stayed in the client all the while.
    service().updateDeviceToken(asDevice);
    const auto read = await(service().retrieveDevice(fguid, std::nullopt));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->fguid, fguid);
    EXPECT_TRUE(await(service().retrieveDevice(fguid, kAcme)));
    const auto entries = sent();
    // Exactly the two reads above: registered() has already taken its own requests off the record.
    // The count is asserted before the entries are indexed.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["headers"]["authorization"], "Bearer " + asDevice);
    EXPECT_EQ(entries[1]["headers"]["authorization"], "Bearer " + alice);
}

TEST_F(ServiceTest, ADeviceReadWithItsOwnTokenLeavesTheStoredTokensAlone)
{
    const std::string fguid = registered(devices->fguid("quiven-tessuk"));
    const std::string asDevice = deviceAccessToken(fguid);
    // A plain marker instead of a real token. Only the header it produces is of interest, which is
    // why the reply to the second read is thrown away.
    service().updateDeviceToken("stored-for-the-next");
    // The third argument applies to this request alone. It wins over the stored device token
    // without using it up.
    const auto read = await(service().retrieveDevice(fguid, std::nullopt, asDevice));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->fguid, fguid);
    // The stored one-use token still serves the next request.
    (void)await(service().retrieveDevice(fguid, kAcme));
    const auto entries = sent();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["headers"]["authorization"], "Bearer " + asDevice);
    EXPECT_EQ(entries[0]["target"], "/devices/v2/device/" + fguid);
    EXPECT_EQ(entries[1]["headers"]["authorization"], "Bearer stored-for-the-next");
}

TEST_F(ServiceTest, ProjectOperations)
{
    const std::string fguid = registered(devices->fguid("quiven-tessuk"));
    const std::string project = std::string("/projects/v1/project/") + kProject;
    // The list is compared before "Dig" is created, so kProject alone is expected.
    const auto listed = await(service().listProjects(kAcme));
    expectSent("GET", "/projects/v1/projects" + kAcmeQuery);
    EXPECT_EQ(listed, std::vector<std::string>{kProject});
    const CreateProjectRequestDTO creation{"Dig", "", {}, 0, {}};
    const auto made = await(service().createProject(std::nullopt, creation));
    expectSent("POST", "/projects/v1/project", wire(creation));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->projectName, "Dig");
    const auto survey = await(service().getProject(kProject));
    expectSent("GET", project);
    ASSERT_TRUE(survey);
    EXPECT_EQ(survey->projectName, "Survey");

    // The flag is written into the query even when it is false, while the absent organisation adds
    // nothing.
    const auto bundles = await(service().listMetadataBundles(kProject, false, std::nullopt));
    expectSent("GET", project + "/metadata/bundles?exclude_reserved=false");
    ASSERT_TRUE(bundles);
    EXPECT_FALSE(bundles->empty());
    const auto fields = await(service().retrieveMetadataBundleFields(kProject, "site", std::nullopt));
    expectSent("GET", project + "/metadata/site");
    ASSERT_TRUE(fields);
    ASSERT_EQ(fields->size(), 1u);

    // Adding and removing devices are both a POST to the same path; only the body key tells them
    // apart. Here the body is an object whose add_devices holds a list with the one fguid.
    const auto added = await(service().addDevices(kProject, {fguid}, std::nullopt));
    expectSent("POST", project + "/devices", Json{{"add_devices", {fguid}}});
    EXPECT_TRUE(added);
    // Sits between the add and the remove, so the count of one shows that the add took effect.
    const auto members = await(service().listDevices(kProject, std::nullopt));
    expectSent("GET", project + "/devices");
    ASSERT_TRUE(members);
    EXPECT_EQ(members->size(), 1u);
    const auto removed = await(service().removeDevices(kProject, {fguid}, std::nullopt));
    expectSent("POST", project + "/devices", Json{{"remove_devices", {fguid}}});
    EXPECT_TRUE(removed);

    const auto authKey = await(service().retrieveAuthKey(kProject, kAcme));
    expectSent("GET", project + "/auth/authkey" + kAcmeQuery);
    EXPECT_TRUE(authKey);
    const KelvoraRequestDTO kelvoraRequest{std::string("me:") + kProject, std::string(64, 'a')};
    const auto kelvora = await(service().generateKelvora(kProject, std::nullopt, kelvoraRequest));
    expectSent("POST", project + "/auth/kelvora", wire(kelvoraRequest));
    ASSERT_TRUE(kelvora);
    // The id comes from the reply just decoded, so generateKelvora must have succeeded before its
    // path can be built.
    const auto details = await(service().retrieveKelvora(kProject, kelvora->id, std::nullopt));
    expectSent("GET", project + "/auth/kelvora/" + kelvora->id);
    EXPECT_TRUE(details);
    const auto kelvoras = await(service().listKelvoras(kProject, true, true, std::nullopt));
    expectSent("GET", project + "/auth/kelvoras?filter_caller_kelvoras_only=true&filter_revoked_status=true");
    ASSERT_TRUE(kelvoras);
    // The one entry is the kelvora generated above.
    EXPECT_EQ(kelvoras->size(), 1u);
}

TEST_F(ServiceTest, EachOperationLooksNamesUpInItsOwnEnumeration)
{
    // The same kind of service error name may mean something to several APIs. For a projects call,
    // AccessDeniedError must arrive as a ProjectsAPIError; std::get throws, and so fails the test,
    // if the error holds another type.
    inject({{"route", "GET /projects/v1/project/*"}, {"kind", "status"}, {"status", 403},
            {"error_class", "AccessDeniedError"}});
    const auto project = await(service().getProject(kProject));
    ASSERT_FALSE(project);
    EXPECT_EQ(std::get<ProjectsAPIError>(project.error()), ProjectsAPIError::Case::accessDenied);
    // The status is a success and the body is valid JSON, but 1 is a number and not a bool. It
    // must end as decodeFailed and not be read as true. The device "f" and key "K" need not exist,
    // as the injected answer is returned in their place.
    inject({{"route", "DELETE /devices/v2/device/*/secrets/*"}, {"kind", "raw"}, {"status", 200}, {"body", "1"}});
    const auto deleted = await(service().deleteSecret("f", "K", std::nullopt));
    ASSERT_FALSE(deleted);
    EXPECT_EQ(std::get<CloudAPIError>(deleted.error()), CloudAPIError::decodeFailed());
}
