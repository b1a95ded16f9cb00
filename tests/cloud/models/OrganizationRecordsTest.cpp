/*
 * Checks how the organisation records turn into JSON and back: the enrolment request and its
 * answer, the organisation, its change request, and teams with their members. Good texts go
 * through expectRoundTrip, which compares the written text character by character, so they must be
 * compact and have their keys in the order the encoder writes them. Bad texts go through
 * failurePath, which gives the path where decoding stopped; several are made from a good text by
 * changing or dropping one member. The tests share only constant texts, so they can run in any
 * order.
 */
#include "cloud/models/ModifyOrganizationRequestDTO.h"
#include "cloud/models/OrgEnrollRequestDTO.h"
#include "cloud/models/OrgEnrollResponseDTO.h"
#include "cloud/models/OrganizationDTO.h"
#include "cloud/models/OrganizationTeamBelongingsDTO.h"
#include "cloud/models/TeamDTO.h"
#include "cloud/models/TeamMembersDTO.h"

#include "ModelsTestSupport.h"
#include "RecordTestCases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quiven;
using namespace quiven::models_test;

namespace {

// Spliced into longer texts that are compared exactly, so a space or a changed key order here
// would break the round trips below.
const std::string kAddress = R"({"street_addr_1":"1 Main St","city":"Springfield","province":"IL","postal_code":"62701","country":"US"})";
const std::string kKeys = R"({"keys":[{"kty":"EC","use":"sig","crv":"P-256","x":"AA","y":"BB","kguid":"g-1","kid":"k-1"}]})";
// Joined from kAddress and kKeys when the program starts. Constants in one source file are
// initialised from top to bottom, so those two must stay above this one.
const std::string kEnrolled = R"({"org_id":"org-1","org_name":"Acme","physical_address":)" + kAddress +
                              R"(,"contact_name":{"first_name":"Ada"},"phone_number":"555","pub_keys":)" + kKeys +
                              R"(,"email":"ada@example.org","user_id":"user-1","enabled":true,"activated":false})";

}  // namespace

// The request is encoded first with its optional members empty, then with all of them set, so both
// the left-out keys and the written ones are compared in full.
TEST(OrganizationRecordsTest, EnrolmentRequestSendsOnlyWhatItHas)
{
    // The values are matched to members by position, so a member added to or moved within the
    // record shifts everything after it.
    OrgEnrollRequestDTO request{"s3cret", ConsentsDTO{true, {}}, std::nullopt, "Acme", ContactNameDTO{"Ada", "Byron"},
                                std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // An empty optional leaves no key at all, while the empty list of optional consents is still
    // written as [].
    EXPECT_EQ(json::encode(request),
              R"({"password":"s3cret","consents":{"services_agreement":true,"optional_consents":[]},)"
              R"("org_name":"Acme","full_name":{"first_name":"Ada","last_name":"Byron"}})");

    // Each optional member under the request's own key.
    request.deviceAuth = "device-token";
    // Goes out as preferred_language, a key that does not match the member's name.
    request.preferredLang = "en";
    // Written as acct_contact_name, whereas the enrolment answer and the organisation record use
    // contact_name. It also differs from full_name, so two different people are used to show a
    // mix-up.
    request.contactName = ContactNameDTO{"Grace", "Hopper"};
    request.address = *json::decode<PhysicalAddressDTO>(kAddress);
    request.phone = "555";
    const std::string full = json::encode(request);
    EXPECT_EQ(full, R"({"password":"s3cret","consents":{"services_agreement":true,"optional_consents":[]},)"
                    R"("device_id_auth_token":"device-token","org_name":"Acme","full_name":{"first_name":"Ada","last_name":"Byron"},)"
                    R"("preferred_language":"en","acct_contact_name":{"first_name":"Grace","last_name":"Hopper"},)"
                    R"("physical_address":)" + kAddress + R"(,"phone_number":"555"})");
    expectRoundTrip<OrgEnrollRequestDTO>(full);
    // Without full_name the request does not decode, and a missing key is reported under its own
    // path rather than that of the object around it.
    EXPECT_EQ(failurePath<OrgEnrollRequestDTO>(withoutMember(full, "full_name")), "$.full_name");
}

TEST(OrganizationRecordsTest, EnrolmentAnswerCarriesTheOrganisationAndTheUser)
{
    auto answer = json::decode<OrgEnrollResponseDTO>(kEnrolled);
    ASSERT_TRUE(answer) << answer.error().describe();
    // The address is optional in the record, so it has to be present before the next line reads
    // through it.
    ASSERT_TRUE(answer->adress);
    EXPECT_EQ(answer->adress->postalCode, "62701");
    // The extra parentheses are needed: braces do not protect a comma from the preprocessor, which
    // would otherwise see three macro arguments. Only first_name is in the text, so the last name
    // must be empty.
    EXPECT_EQ(answer->contact, (ContactNameDTO{"Ada", std::nullopt}));
    EXPECT_EQ(answer->publicKeys->keys.at(0).kguid, "g-1");
    expectRoundTrip<OrgEnrollResponseDTO>(kEnrolled);

    // Covers a required member that is missing, one that is null, and faults inside nested
    // records. The path leads down to the member at fault: a key holding only kty stops at
    // $.pub_keys.keys[0].use, with the list index included.
    const FailureCase cases[] = {
        {withoutMember(kEnrolled, "user_id"), "$.user_id"},
        {withMember(kEnrolled, "enabled", "null"), "$.enabled"},
        {withMember(kEnrolled, "physical_address", R"({"city":"x"})"), "$.physical_address.street_addr_1"},
        {withMember(kEnrolled, "pub_keys", R"({"keys":[{"kty":"EC"}]})"), "$.pub_keys.keys[0].use"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failurePath<OrgEnrollResponseDTO>(c.text), c.path) << c.text;
}

TEST(OrganizationRecordsTest, OrganisationsTakeTheirContactOnlyFromContactName)
{
    // The key acct_contact_name belongs to the enrolment request. Here it is skipped as unknown,
    // so the result equals an organisation with nothing but its id, and the name is gone when it
    // is written again.
    auto bare = json::decode<OrganizationDTO>(R"({"org_id":"org-1","acct_contact_name":{"first_name":"Ada"}})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, OrganizationDTO{"org-1"});
    EXPECT_EQ(json::encode(*bare), R"({"org_id":"org-1"})");

    expectRoundTrip<OrganizationDTO>(R"({"org_id":"org-1","org_name":"Acme","physical_address":)" + kAddress +
                                     R"(,"contact_name":{"first_name":"Ada","last_name":"Byron"},"phone_number":"555","pub_keys":)" +
                                     kKeys + R"(,"org_art_uri":"https://art.example/o.png"})");
    EXPECT_EQ(failurePath<OrganizationDTO>(R"({"org_name":"Acme"})"), "$.org_id");
    // A contact's last name may be left out, but when it is there it must be text; false is an
    // error and does not count as absent.
    EXPECT_EQ(failurePath<OrganizationDTO>(R"({"org_id":"org-1","contact_name":{"last_name":false}})"), "$.contact_name.last_name");
}

TEST(OrganizationRecordsTest, ChangeRequestSendsOnlyTheGivenFields)
{
    // A single value in the braces fills the first member, the name. With nothing set the body is
    // an empty object, not a row of nulls.
    EXPECT_EQ(json::encode(ModifyOrganizationRequestDTO{"New name"}), R"({"org_name":"New name"})");
    EXPECT_EQ(json::encode(ModifyOrganizationRequestDTO{}), "{}");
    expectRoundTrip<ModifyOrganizationRequestDTO>(R"({"org_name":"n","contact_name":{"first_name":"A"},"physical_address":)" +
                                                  kAddress + R"(,"phone_number":"555"})");
}

TEST(OrganizationRecordsTest, TeamsMembersAndCounts)
{
    // The first team has no description and the second has one, written between enabled and
    // member_count, so one list covers both forms.
    const std::string listing =
        R"([{"team_id":"t-1","org_id":"org-1","team_name":"Lab","enabled":true,"member_count":3},)"
        R"({"team_id":"t-2","org_id":"org-1","team_name":"Ops","enabled":false,"description":"night shift","member_count":0}])";
    auto teams = json::decode<std::vector<OrganizationTeamBelongingsDTO>>(listing);
    ASSERT_TRUE(teams) << teams.error().describe();
    ASSERT_EQ(teams->size(), 2u);
    EXPECT_FALSE((*teams)[0].description);
    EXPECT_EQ((*teams)[0].memberCount, 3);
    // Comparing an optional with a plain text is true only when it holds a value, so this also
    // proves the description is present.
    EXPECT_EQ((*teams)[1].description, "night shift");
    expectRoundTrip<std::vector<OrganizationTeamBelongingsDTO>>(listing);

    // A count given as the text "3" is not converted, and a missing count does not become 0. In
    // the last row the first team is good, so the path starts at $[1] and names org_id, the first
    // key lacking after team_id.
    const FailureCase cases[] = {
        {R"([{"team_id":"t","org_id":"o","team_name":"n","enabled":true,"member_count":"3"}])", "$[0].member_count"},
        {R"([{"team_id":"t","org_id":"o","team_name":"n","enabled":true}])", "$[0].member_count"},
        {R"([{"team_id":"t","org_id":"o","team_name":"n","enabled":true,"member_count":1},{"team_id":"t"}])", "$[1].org_id"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failurePath<std::vector<OrganizationTeamBelongingsDTO>>(c.text), c.path) << c.text;

    // TeamDTO has no member count, so the key is ignored on reading and lost on writing. That is
    // why the encoded text is checked directly: expectRoundTrip would demand the input text back.
    auto team = json::decode<TeamDTO>(R"({"team_id":"t","org_id":"o","team_name":"n","enabled":true,"member_count":3})");
    ASSERT_TRUE(team);
    EXPECT_EQ(json::encode(*team), R"({"team_id":"t","org_id":"o","team_name":"n","enabled":true})");
    expectRoundTrip<TeamDTO>(R"({"team_id":"t","org_id":"o","team_name":"n","enabled":false,"description":"d"})");

    auto members = json::decode<TeamMembersDTO>(R"({"team_id": "t", "org_id": "o", "members": []})");
    ASSERT_TRUE(members);
    EXPECT_TRUE(members->members.empty());
    // The addresses are deliberately out of alphabetical order, so sorting them would show up as a
    // changed text.
    expectRoundTrip<TeamMembersDTO>(R"({"team_id":"t","org_id":"o","members":["b@example.org","a@example.org"]})");
    // An empty member list is accepted above, but a missing one is an error.
    EXPECT_EQ(failurePath<TeamMembersDTO>(R"({"team_id":"t","org_id":"o"})"), "$.members");
}
