// The records against the mock cloud service: every request body is the record's own encoding,
// and every answer must decode into its record, so the client's keys and the service's agree.
#include "cloud/models/ActivateUserRequest.h"
#include "cloud/models/ActivateUserResponse.h"
#include "cloud/models/DeviceContainerDTO.h"
#include "cloud/models/DeviceModifyRequestDTO.h"
#include "cloud/models/DeviceRegisterRequestDTO.h"
#include "cloud/models/DeviceSecretDTO.h"
#include "cloud/models/DeviceStoreSecretRequest.h"
#include "cloud/models/DeviceUnregisterResponseDTO.h"
#include "cloud/models/GeneralDeviceDetails.h"
#include "cloud/models/ModifyOrganizationRequestDTO.h"
#include "cloud/models/OrgEnrollRequestDTO.h"
#include "cloud/models/OrgEnrollResponseDTO.h"
#include "cloud/models/OrganizationDTO.h"
#include "cloud/models/OrganizationTeamBelongingsDTO.h"
#include "cloud/models/TeamDTO.h"
#include "cloud/models/TeamMembersDTO.h"
#include "cloud/models/UserContactMethodsDTO.h"
#include "cloud/models/UserDTO.h"
#include "cloud/models/UserOrgDTO.h"
#include "cloud/models/UserTagDTO.h"

#include "ModelsTestSupport.h"
#include "cloudmock/CloudTest.h"

#include <QByteArray>

#include <string>
#include <vector>

using namespace quiven;

namespace {

// The request body as the record writes it.
template <class T>
nlohmann::json body(const T& record)
{
    // The text is parsed back into a JSON value because that is the form handed to http.api below.
    return nlohmann::json::parse(json::encode(record));
}

// The answer decoded as T; the test fails, naming the path, when it is not one.
template <class T>
T answer(const HttpResult& reply)
{
    // These are EXPECT checks because ASSERT needs a function that returns void. After a failure
    // the caller gets an empty T and carries on, so later mismatches may only follow from the
    // first one reported. T must therefore be default constructible.
    EXPECT_EQ(reply.status, 200) << reply.body;
    auto decoded = json::decode<T>(reply.body);
    EXPECT_TRUE(decoded) << reply.body << "\n" << (decoded ? "" : decoded.error().describe());
    return decoded ? *decoded : T{};
}

using AccountAnswers = CloudTest;

// Fixture for requests about devices. Account tests use CloudTest as it is, while this one turns
// devices on and builds the addresses for them.
class DeviceAnswers : public CloudTest {
protected:
    bool withDevices() override { return true; }
    std::string device(const std::string& fguid, const std::string& rest = "")
    {
        // The extra path goes before the query: device("F-1", "/containers") gives
        // devices/v2/device/F-1/containers?org_id= followed by kAcme. Appending to the returned
        // address instead would end up inside the query.
        return api("devices/v2/device/" + fguid + rest + "?org_id=" + kAcme);
    }
};

}  // namespace

TEST_F(AccountAnswers, EnrolmentActivationAndTheUserRecords)
{
    // The values are matched by position, so their order must follow the record's fields. The two
    // names differ on purpose: {"Dave", ""} comes back as the contact in the enrolment answer,
    // {"Dave", "Day"} as the user's full name later, so a mix-up would be noticed.
    const OrgEnrollRequestDTO enrolment{kPassword, ConsentsDTO{true, {OptionalConsents::telemetry}}, std::nullopt, "Newco",
                                        ContactNameDTO{"Dave", "Day"}, "en", ContactNameDTO{"Dave", ""}, std::nullopt,
                                        "555"};
    const auto enrolled = answer<OrgEnrollResponseDTO>(http.api("POST", api("account/v2/qca/org/enroll/dave@new.test"), "", body(enrolment)));
    // The address is sent only in the request path, not in the body, so the service must have
    // taken it from there.
    EXPECT_EQ(enrolled.email, "dave@new.test");
    EXPECT_FALSE(enrolled.activated);
    EXPECT_EQ(enrolled.contact, (ContactNameDTO{"Dave", ""}));
    ASSERT_TRUE(enrolled.publicKeys);
    EXPECT_EQ(enrolled.publicKeys->keys.size(), 1u);

    // The activation token is not read from the enrolment answer but from the mail the mock
    // recorded. Exactly one mail is required, so that mails[0] is certain to be the right one.
    const auto mails = control({{"op", "mail"}, {"to", "dave@new.test"}})["mails"];
    ASSERT_EQ(mails.size(), 1u);
    // The address combines the organisation id from the enrolment with the token from the mail, so
    // both steps have to come first.
    const std::string activate = api("account/v2/qca/org/" + enrolled.orgId + "/user/activate/" +
                                     mails[0]["data"]["token"].get<std::string>());
    const ActivateUserRequest activation{kClient, kPassword, ConsentsDTO{true, {}}};
    EXPECT_TRUE(answer<ActivateUserResponse>(http.api("PUT", activate, "", body(activation))).activated);

    const std::string dave = accessToken("dave@new.test");
    const auto user = answer<UserDTO>(http.api("GET", api("account/v2/qca/user/dave@new.test"), dave));
    // Matching ids show that the activated user is the one created by the enrolment above.
    EXPECT_EQ(user.orgId, enrolled.orgId);
    EXPECT_EQ(user.userId, enrolled.userId);
    EXPECT_TRUE(user.activated);
    EXPECT_EQ(user.fullName, (ContactNameDTO{"Dave", "Day"}));
    const auto orgs = answer<std::vector<UserOrgDTO>>(http.api("GET", api("account/v2/qca/user/dave@new.test/orgs"), dave));
    ASSERT_EQ(orgs.size(), 1u);
    EXPECT_EQ(orgs[0].orgId, enrolled.orgId);
    // The results of these two calls are dropped on purpose. The check is inside answer(), which
    // wants status 200 and a body that decodes; an empty tag list passes too.
    answer<std::vector<UserTagDTO>>(http.api("GET", api("account/v2/qca/user/dave@new.test/prefs/alerts/tags"), dave));
    answer<UserContactMethodsDTO>(http.api("GET", api("account/v2/qca/user/dave@new.test/prefs/alerts/methods"), dave));
}

TEST_F(AccountAnswers, OrganisationsAndTeams)
{
    const std::string alice = accessToken("alice@acme.test");
    const std::string org = api(std::string("account/v2/qca/org/") + kAcme);
    const auto acme = answer<OrganizationDTO>(http.api("GET", org, alice));
    EXPECT_EQ(acme.orgId, kAcme);
    ASSERT_TRUE(acme.pubKeys);
    EXPECT_FALSE(acme.pubKeys->keys.empty());

    const auto renamed = answer<OrganizationDTO>(http.api("PUT", org, alice, body(ModifyOrganizationRequestDTO{"Acme Two"})));
    EXPECT_EQ(renamed.orgName, "Acme Two");
    // Changing the name must leave the organisation's keys as they were.
    EXPECT_EQ(renamed.pubKeys, acme.pubKeys);

    const auto teams = answer<std::vector<OrganizationTeamBelongingsDTO>>(http.api("GET", org + "/teams", alice));
    // The checks below read teams[0], so an empty list has to stop the test here. They also count
    // on kTeam being the first team listed.
    ASSERT_FALSE(teams.empty());
    const auto team = answer<TeamDTO>(http.api("GET", api(std::string("account/v2/qca/team/") + kTeam), alice));
    EXPECT_EQ(team.teamName, teams[0].teamName);
    const auto members = answer<TeamMembersDTO>(http.api("GET", api(std::string("account/v2/qca/team/") + kTeam + "/members"), alice));
    // The cast gives both sides a signed type, as size() is unsigned. The count in the team
    // listing must agree with the number of members actually returned.
    EXPECT_EQ(static_cast<int64_t>(members.members.size()), teams[0].memberCount);
    EXPECT_FALSE(answer<std::vector<UserDTO>>(http.api("GET", org + "/users", alice)).empty());
}

TEST_F(DeviceAnswers, RegistrationDetailsSecretsAndUnregistration)
{
    const std::string alice = accessToken("alice@acme.test");
    const std::string dorvex = devices->fguid();
    // The id in the path and the token in the body are both made from the same device id. "Desk"
    // is sent as a top-level member but comes back inside the device description.
    const auto registered = answer<GeneralDeviceDetails>(
        http.api("POST", device(dorvex), alice, body(DeviceRegisterRequestDTO{devices->idToken(dorvex), "Desk"})));
    EXPECT_EQ(registered.fguid, dorvex);
    EXPECT_EQ(registered.deviceInfo.deviceName, "Desk");
    // The request carried no registration time, so this value has to come from the service.
    EXPECT_TRUE(registered.customerRegistrationTS);
    ASSERT_TRUE(registered.acctPubKey);
    // The key id is present twice in the record, on its own and inside the public key, and the two
    // must agree.
    EXPECT_EQ(registered.acctKguid, registered.acctPubKey->kguid);

    const auto listed = answer<std::vector<GeneralDeviceDetails>>(
        http.api("GET", api(std::string("devices/v2/devices?org_id=") + kAcme), alice));
    ASSERT_EQ(listed.size(), 1u);
    // Compares whole records, so it has to run before the rename below, which changes the device
    // name.
    EXPECT_EQ(listed[0], registered);

    const auto renamed = answer<GeneralDeviceDetails>(http.api("PUT", device(dorvex), alice, body(DeviceModifyRequestDTO{"Renamed"})));
    EXPECT_EQ(renamed.deviceInfo.deviceName, "Renamed");
    answer<std::vector<DeviceContainerDTO>>(http.api("GET", device(dorvex, "/containers"), alice));

    const auto stored = answer<DeviceSecretDTO>(
        http.api("PUT", device(dorvex, "/secrets/NOTE"), alice, body(DeviceStoreSecretRequest{"aGVsbG8="})));
    // The device id and the name NOTE come from the request path and only the text from the body,
    // yet the answer holds all three.
    EXPECT_EQ(stored, (DeviceSecretDTO{dorvex, "NOTE", "aGVsbG8="}));
    const auto code = answer<DeviceSecretDTO>(http.api("GET", device(dorvex, "/secrets/ADMIN_RECOVERY_CODE"), alice));
    // The secret is delivered as base64 while the registration answer holds the plain code, so it
    // is decoded before comparing. For instance, "MTIzNC01Njc4" would decode to "1234-5678".
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(code.secretBytes)).toStdString(), registered.adminRecoveryCode);

    // Removal comes last because the steps above work on the registered device.
    const auto gone = answer<DeviceUnregisterResponseDTO>(http.api("DELETE", device(dorvex), alice));
    EXPECT_TRUE(gone.unregistered);
    EXPECT_FALSE(gone.serialNumber.empty());
}
