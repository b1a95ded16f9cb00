/*
 * Checks how account records are read from and written to JSON: users, consents, contact methods,
 * tags, organisations, activation, names and addresses. Valid texts are decoded and encoded again,
 * and the result is compared as exact text, so the order of the members counts. Invalid texts are
 * compared by the path at which decoding fails, which pins down the member that was refused.
 * Throughout, optional members may be absent, while required ones must be present with the right
 * type.
 */
#include "cloud/models/ActivateUserRequest.h"
#include "cloud/models/ActivateUserResponse.h"
#include "cloud/models/ConsentsDTO.h"
#include "cloud/models/ContactNameDTO.h"
#include "cloud/models/PhysicalAddressDTO.h"
#include "cloud/models/UserContactMethodsDTO.h"
#include "cloud/models/UserDTO.h"
#include "cloud/models/UserOrgDTO.h"
#include "cloud/models/UserTagDTO.h"

#include "ModelsTestSupport.h"
#include "RecordTestCases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quiven;
using namespace quiven::models_test;

namespace {

// Holds just the seven required members, in the order in which the encoder writes them, since
// encoded output is compared with this very text. The failure cases are made from it by replacing
// or removing one member.
const std::string kMinimalUser =
    R"({"email":"ada@example.org","consents":{"services_agreement":true,"optional_consents":[]},)"
    R"("org_id":"org-1","user_id":"user-1","is_admin":false,"enabled":true,"activated":true})";
// Adds the five optional members to the required ones, and both optional consents.
const std::string kFullUser =
    R"({"email":"ada@example.org","consents":{"services_agreement":true,"optional_consents":["device_telemetry","marketing_comms"]},)"
    R"("org_id":"org-1","user_id":"user-1","is_admin":true,"enabled":true,"activated":false,)"
    R"("full_name":{"first_name":"Ada","last_name":"Byron"},"preferred_lang":"en","teams":{"team-1":"Lab","team-2":"Ops"},)"
    R"("phone_number":"+44 20 7946 0000","user_art_uri":"https://art.example/u1.png"})";

// The user record with one member replaced by the given JSON text.
std::string userWith(const char* key, const std::string& value) { return withMember(kMinimalUser, key, value); }

}  // namespace

// Only a JSON boolean will do. A missing key, the text "true", null and the number 1 all fail, and
// all at the path of the member itself, even when it is the missing one.
TEST(AccountRecordsTest, ActivationAnswerIsAStrictFlag)
{
    auto answer = json::decode<ActivateUserResponse>(R"({"activated": false})");
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->activated);
    expectRoundTrip<ActivateUserResponse>(R"({"activated":true})");
    for (const char* text : {"{}", R"({"activated":"true"})", R"({"activated":null})", R"({"activated":1})"})
        EXPECT_EQ(failurePath<ActivateUserResponse>(text), "$.activated") << text;
}

// Absence has one written form: the key is left out. Reading accepts two forms, a missing key and
// a null, and both give equal records.
TEST(AccountRecordsTest, UsersLeaveOutWhatTheyDoNotHave)
{
    auto user = json::decode<UserDTO>(kMinimalUser);
    ASSERT_TRUE(user) << user.error().describe();
    EXPECT_FALSE(user->fullName || user->preferredLang || user->teams || user->phoneNumber || user->userArtUri);
    expectRoundTrip<UserDTO>(kMinimalUser);
    expectRoundTrip<UserDTO>(kFullUser);

    // Null optional members read as absent and are not written back as null.
    json::Value nulls = json::Value::parse(kMinimalUser);
    // Adds all five optional keys as null to a record that did not have them.
    for (const char* key : {"full_name", "preferred_lang", "teams", "phone_number", "user_art_uri"})
        nulls[key] = nullptr;
    auto fromNulls = json::decode<UserDTO>(nulls.dump());
    ASSERT_TRUE(fromNulls);
    EXPECT_EQ(*fromNulls, *user);
    // The nulls are gone, and the text is the minimal one again, byte for byte.
    EXPECT_EQ(json::encode(*fromNulls), kMinimalUser);

    auto full = json::decode<UserDTO>(kFullUser);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->teams->at("team-2"), "Ops");
    // Compares an optional with a plain value, so an absent name would fail here too.
    EXPECT_EQ(full->fullName, (ContactNameDTO{"Ada", "Byron"}));
}

// The path leads to the innermost fault: a list without its second consent key is reported at that
// key, not at "consents", and an unknown consent at its index. The team key "team-2" appears in
// brackets and quotes, while ordinary members follow a dot. A document that is not an object at
// all fails at the root, "$".
TEST(AccountRecordsTest, UsersFailAtTheFirstBadMember)
{
    const FailureCase cases[] = {
        {withoutMember(kMinimalUser, "is_admin"), "$.is_admin"},
        {userWith("consents", "null"), "$.consents"},
        {userWith("consents", R"({"services_agreement":true})"), "$.consents.optional_consents"},
        {userWith("consents", R"({"services_agreement":true,"optional_consents":["marketing"]})"),
         "$.consents.optional_consents[0]"},
        {userWith("consents", R"({"services_agreement":1,"optional_consents":[]})"), "$.consents.services_agreement"},
        {userWith("teams", R"({"team-1":"Lab","team-2":2})"), R"($.teams["team-2"])"},
        {userWith("teams", R"(["Lab"])"), "$.teams"},
        {userWith("full_name", R"({"first_name":7})"), "$.full_name.first_name"},
        {userWith("enabled", R"("true")"), "$.enabled"},
        {userWith("user_art_uri", "false"), "$.user_art_uri"},
        {"[]", "$"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failurePath<UserDTO>(c.text), c.path) << c.text;
}

// The consents are a list and not a set: they come back in the order in which they were sent,
// whichever that is. An empty list is a valid value and is written as [], but a missing or null
// list is an error.
TEST(AccountRecordsTest, ConsentsKeepTheirOrderAndKnowTwoTexts)
{
    auto none = json::decode<ConsentsDTO>(R"({"services_agreement":false,"optional_consents":[]})");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->optionalConsents.empty());
    EXPECT_EQ(json::encode(ConsentsDTO{true, {}}), R"({"services_agreement":true,"optional_consents":[]})");

    auto both = json::decode<ConsentsDTO>(R"({"services_agreement":true,"optional_consents":["device_telemetry","marketing_comms"]})");
    ASSERT_TRUE(both);
    EXPECT_EQ(both->optionalConsents, (std::vector{OptionalConsents::telemetry, OptionalConsents::marketing}));
    // The reverse of the order above, which an encoder that sorted the consents would not
    // preserve.
    expectRoundTrip<ConsentsDTO>(R"({"services_agreement":true,"optional_consents":["marketing_comms","device_telemetry"]})");

    // The marketing consent travels as "marketing_comms"; "marketing" alone is no consent.
    EXPECT_EQ(rawValue(OptionalConsents::marketing), "marketing_comms");
    EXPECT_EQ(rawValue(OptionalConsents::telemetry), "device_telemetry");
    // The match is exact: a capital letter, a trailing space or an empty text gives no value.
    for (const char* text : {"marketing", "Marketing_comms", "device_telemetry ", ""})
        EXPECT_FALSE(optionalConsentsFromRawValue(text)) << text;
    // Indexes count from 0, so a bad second entry is reported as [1] even though the first was
    // good.
    const FailureCase cases[] = {
        {R"({"services_agreement":true,"optional_consents":["device_telemetry","marketing"]})", "$.optional_consents[1]"},
        {R"({"services_agreement":true,"optional_consents":[1]})", "$.optional_consents[0]"},
        {R"({"services_agreement":true,"optional_consents":null})", "$.optional_consents"},
        {R"({"services_agreement":true})", "$.optional_consents"},
        {R"({"optional_consents":[]})", "$.services_agreement"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failurePath<ConsentsDTO>(c.text), c.path) << c.text;
}

// The map is the whole document, so its entries stand at the top level and no "properties" key is
// written. Any key is accepted, but each value must be a string.
TEST(AccountRecordsTest, ContactMethodsAreOneFlatMap)
{
    auto methods = json::decode<UserContactMethodsDTO>(R"({"phone": "x", "email": "y"})");
    ASSERT_TRUE(methods);
    EXPECT_EQ(methods->properties, (std::map<std::string, std::string>{{"email", "y"}, {"phone", "x"}}));
    // The input had the phone first; the sorted map writes the keys in alphabetical order, so
    // email leads.
    EXPECT_EQ(json::encode(*methods), R"({"email":"y","phone":"x"})");
    expectRoundTrip<UserContactMethodsDTO>(json::encode(*methods));
    // No contact methods at all is valid and is written as an empty object.
    expectRoundTrip<UserContactMethodsDTO>("{}");
    EXPECT_EQ(failurePath<UserContactMethodsDTO>("[]"), "$");
    EXPECT_EQ(failurePath<UserContactMethodsDTO>(R"({"phone":1})"), "$.phone");
    // A null value is refused here, not taken as absent as it is for a user's optional members.
    EXPECT_EQ(failurePath<UserContactMethodsDTO>(R"({"phone":null})"), "$.phone");
}

// The priority travels as text, so the number 1 is refused where "1" is accepted. All the members
// are required, including a list that may be empty.
TEST(AccountRecordsTest, TagsAndOrganisationsOfAUser)
{
    expectRoundTrip<UserTagDTO>(R"({"subscribed_tag":"fault.fan","prio":"1","contact_methods":["email","sms"]})");
    expectRoundTrip<UserOrgDTO>(R"({"org_id":"org-1","user_owner":true,"privileges":["admin","billing"]})");
    const FailureCase tagCases[] = {
        {R"({"subscribed_tag":"t","prio":1,"contact_methods":[]})", "$.prio"},
        {R"({"subscribed_tag":"t","prio":"1"})", "$.contact_methods"},
        {R"({"subscribed_tag":"t","prio":"1","contact_methods":["email",2]})", "$.contact_methods[1]"},
    };
    for (const auto& c : tagCases)
        EXPECT_EQ(failurePath<UserTagDTO>(c.text), c.path) << c.text;
    // In a list of records the path starts with the record's index. The first organisation is
    // valid, and the second has the text "no" where a boolean belongs, hence $[1].user_owner.
    EXPECT_EQ(failurePath<std::vector<UserOrgDTO>>(R"([{"org_id":"a","user_owner":false,"privileges":[]},{"org_id":"b","user_owner":"no","privileges":[]}])"),
              "$[1].user_owner");
}

// Comparing the full text fixes the key names and their order and would reveal any additional key.
// The consents are nested as an object of their own, not merged into the request.
TEST(AccountRecordsTest, ActivationRequestWritesExactlyItsThreeKeys)
{
    const ActivateUserRequest request{"client-1", "s3cret", ConsentsDTO{true, {OptionalConsents::telemetry}}};
    EXPECT_EQ(json::encode(request),
              R"({"client_id":"client-1","password":"s3cret","consents":{"services_agreement":true,"optional_consents":["device_telemetry"]}})");
    expectRoundTrip<ActivateUserRequest>(json::encode(request));
}

// Both names are optional, while an address needs every member except its second street line.
TEST(AccountRecordsTest, NamesAndAddresses)
{
    auto nameless = json::decode<ContactNameDTO>("{}");
    ASSERT_TRUE(nameless);
    EXPECT_FALSE(nameless->firstName || nameless->lastName);
    EXPECT_EQ(json::encode(*nameless), "{}");
    // An empty text is a value and gets written; only an absent name is left out.
    EXPECT_EQ(json::encode(ContactNameDTO{"", "Byron"}), R"({"first_name":"","last_name":"Byron"})");

    const std::string oneLine = R"({"street_addr_1":"1 Main St","city":"Springfield","province":"IL","postal_code":"62701","country":"US"})";
    auto address = json::decode<PhysicalAddressDTO>(oneLine);
    ASSERT_TRUE(address);
    // The record remembers that the line was absent instead of storing an empty text, so the round
    // trip below does not add the key.
    EXPECT_FALSE(address->streetAddr2);
    expectRoundTrip<PhysicalAddressDTO>(oneLine);
    expectRoundTrip<PhysicalAddressDTO>(R"({"street_addr_1":"1 Main St","street_addr_2":"Suite 4","city":"Springfield","province":"IL","postal_code":"62701","country":"US"})");

    // Keys must match exactly: with "street_addr1" or "streetAddr1" the failure is reported at the
    // required key that is missing, not at the unknown one. An optional member still has to have
    // the right type when present, so the number 2 as second street line fails.
    const FailureCase cases[] = {
        {R"({"street_addr_1":"1 Main St","city":"S","province":"IL","country":"US"})", "$.postal_code"},
        {R"({"street_addr1":"1 Main St","city":"S","province":"IL","postal_code":"1","country":"US"})", "$.street_addr_1"},
        {R"({"streetAddr1":"1 Main St","city":"S","province":"IL","postal_code":"1","country":"US"})", "$.street_addr_1"},
        {R"({"street_addr_1":"1 Main St","city":"S","province":"IL","postal_code":"1","country":null})", "$.country"},
        {R"({"street_addr_1":"1 Main St","street_addr_2":2,"city":"S","province":"IL","postal_code":"1","country":"US"})", "$.street_addr_2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failurePath<PhysicalAddressDTO>(c.text), c.path) << c.text;
}
