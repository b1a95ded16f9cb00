/*
 * Reads a device's detail record from JSON and writes it back, checking both directions. Two
 * shared texts feed the tests: one holds only members the record cannot do without, the other
 * holds the full set. Variants are made from the small text by setting or dropping a member, then
 * judged by the decoded fields, by the encoded text or by the path where decoding stops. Key order
 * matters in the expected output, since it is compared as text.
 */
#include "cloud/models/GeneralDeviceDetails.h"

#include "ModelsTestSupport.h"
#include "RecordTestCases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quiven;
using namespace quiven::models_test;

namespace {

// Optional and defaulted members must stay out of this text. The default and absence checks below
// rely on their being missing, and the failure table relies on the rest being valid, so that the
// edited member is the one reported.
const std::string kMinimal = R"({"enabled":true,"fguid":"F-1","device_info":{"vendor":"quiven","model":"Dorvex"}})";
// Every member, in the order the record writes them ("retained_until_ts" before "projects").
const std::string kFull =
    R"({"enabled":false,"fguid":"F-1","target_fguid":"F-0","aliased_fguids":["F-9"],)"
    R"("device_info":{"vendor":"quiven","model":"Dorvex","capacity":{"size":1},"serial_no":"SN1"},)"
    R"("device_auth_pub_key":"04ab","addl_product_skus":["SKU-2"],"customer_registration_date":9007199254740993,)"
    R"("first_poweron_date":1700000000,"primary_contact":{"email":"ops@example.org","display_note":"rack 4"},)"
    R"("tags":["lab"],"telemetry_enabled":true,"provisioned_acct_kguid":"g-1","auth_mode":2,)"
    R"("provisioned_acct_pub_key":{"kty":"EC","use":"sig","crv":"P-256","x":"AA","y":"BB","kguid":"g-1","kid":"k-1"},)"
    R"("retained_until_ts":"2027-01-01T00:00:00Z","projects":[["P-1","1700000001"],["P-2","1700000002"]],)"
    R"("admin_recovery_code":"1234-5678","location":{"lat":"52.52","long":"13.40","last_updated_ts":1700000003}})";

}  // namespace

TEST(DeviceDetailsRecordTest, DefaultsAreFilledInAndWrittenOut)
{
    auto details = json::decode<GeneralDeviceDetails>(kMinimal);
    ASSERT_TRUE(details) << details.error().describe();
    EXPECT_TRUE(details->aliasedFguids.empty() && details->addlProductSkus.empty() && details->tags.empty());
    EXPECT_EQ(details->primaryContact, DeviceContactInfo{});
    EXPECT_FALSE(details->telemetryEnabled);
    // These members are optional rather than defaulted: a missing one stays empty, so a reader can
    // tell "not sent" from any real value.
    EXPECT_FALSE(details->targetFguid || details->deviceAuthPubKey || details->customerRegistrationTS ||
                 details->firstPowerOnTS || details->acctKguid || details->authMode || details->acctPubKey ||
                 details->projects || details->retainedUntilTs || details->adminRecoveryCode || details->location);

    const std::string written = json::encode(*details);
    // The output is longer than the input. Defaulted members are written even though kMinimal
    // lacks them, as [], {} or false, while the empty optional members leave no key behind.
    EXPECT_EQ(written, R"({"enabled":true,"fguid":"F-1","aliased_fguids":[],"device_info":{"vendor":"quiven","model":"Dorvex"},)"
                       R"("addl_product_skus":[],"primary_contact":{},"tags":[],"telemetry_enabled":false})");
    expectRoundTrip<GeneralDeviceDetails>(written);

    // Null defaulted members read as their defaults, exactly as missing ones.
    std::string nulls = kMinimal;
    // The loop feeds each result into the next call, so one text ends up with all six nulls.
    // "projects" differs from the other five: it is optional, so null must read as absent and not
    // as an empty list.
    for (const char* key : {"aliased_fguids", "addl_product_skus", "primary_contact", "tags", "telemetry_enabled", "projects"})
        nulls = withMember(nulls, key, "null");
    EXPECT_EQ(json::decode<GeneralDeviceDetails>(nulls), details);
    EXPECT_EQ(json::decode<GeneralDeviceDetails>(withMember(kMinimal, "primary_contact", "{}")), details);
}

TEST(DeviceDetailsRecordTest, EveryMemberRoundTrips)
{
    expectRoundTrip<GeneralDeviceDetails>(kFull);
    auto details = json::decode<GeneralDeviceDetails>(kFull);
    ASSERT_TRUE(details);
    // A detour through double would round this to 9007199254740992 and fail here.
    EXPECT_EQ(details->customerRegistrationTS, 9007199254740993);  // 2^53 + 1 survives exactly
    EXPECT_TRUE(details->telemetryEnabled);
    // On the wire a project is an array matched by position, not an object with keys. Its second
    // item stays text, unlike the numeric timestamps elsewhere in the record.
    EXPECT_EQ(details->projects, (std::vector<cloud::ProjectInfo>{{"P-1", "1700000001"}, {"P-2", "1700000002"}}));
    EXPECT_EQ(details->location, (DeviceLocation{"52.52", "13.40", 1700000003}));
    EXPECT_EQ(details->acctPubKey->kid, "k-1");
}

TEST(DeviceDetailsRecordTest, ProjectsKeepAbsentApartFromEmpty)
{
    auto empty = json::decode<GeneralDeviceDetails>(withMember(kMinimal, "projects", "[]"));
    ASSERT_TRUE(empty);
    // Two separate checks come before the dereference: the first proves that decoding worked, this
    // one that the optional list is set although it has no elements.
    ASSERT_TRUE(empty->projects);
    EXPECT_TRUE(empty->projects->empty());
    EXPECT_NE(json::encode(*empty).find(R"("projects":[])"), std::string::npos);

    auto absent = json::decode<GeneralDeviceDetails>(kMinimal);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->projects);
    // Searching for the bare word is enough, because nothing else in the minimal text contains it.
    EXPECT_EQ(json::encode(*absent).find("projects"), std::string::npos);

    // A project is a pair of texts; what follows the second is not kept.
    auto three = json::decode<GeneralDeviceDetails>(withMember(kMinimal, "projects", R"([["P-1","1700000001","extra",4]])"));
    ASSERT_TRUE(three);
    EXPECT_EQ(three->projects, (std::vector<cloud::ProjectInfo>{{"P-1", "1700000001"}}));
    // Such input does not come back as it was sent: four items go in, and the pair alone is
    // written.
    EXPECT_NE(json::encode(*three).find(R"("projects":[["P-1","1700000001"]])"), std::string::npos);
}

TEST(DeviceDetailsRecordTest, FailsWholeAtTheFirstBadMember)
{
    // In a path, $ is the whole text, a dot enters a member and [n] is an index from zero. A
    // missing required member and a null one give the same path. 9223372036854775808 is one more
    // than the largest int64_t, so it must be refused, not wrapped. An object in place of a pair
    // is reported at the element, $.projects[1], while a pair lacking its second text is reported
    // at that position, $.projects[0][1].
    const FailureCase cases[] = {
        {withoutMember(kMinimal, "enabled"), "$.enabled"},
        {withMember(kMinimal, "enabled", "null"), "$.enabled"},
        {withoutMember(kMinimal, "device_info"), "$.device_info"},
        {withMember(kMinimal, "device_info", R"({"vendor":"quiven"})"), "$.device_info.model"},
        {withMember(kMinimal, "telemetry_enabled", R"("true")"), "$.telemetry_enabled"},
        {withMember(kMinimal, "tags", R"("lab")"), "$.tags"},
        {withMember(kMinimal, "primary_contact", R"({"email":1})"), "$.primary_contact.email"},
        {withMember(kMinimal, "customer_registration_date", "9223372036854775808"), "$.customer_registration_date"},
        {withMember(kMinimal, "provisioned_acct_pub_key", R"({"kty":"EC","use":"sig","crv":"P-256","x":"AA","y":"BB"})"),
         "$.provisioned_acct_pub_key.kid"},
        {withMember(kMinimal, "projects", R"([["P-1","1"],{"id":"P-2","ts":"2"}])"), "$.projects[1]"},
        {withMember(kMinimal, "projects", R"([["P-1"]])"), "$.projects[0][1]"},
        {withMember(kMinimal, "projects", R"([["P-1",null]])"), "$.projects[0][1]"},
        {withMember(kMinimal, "projects", R"([[1,"1"]])"), "$.projects[0][0]"},
        {withMember(kMinimal, "location", R"({"lat":52.52,"long":13.4,"last_updated_ts":1})"), "$.location.lat"},
        {withMember(kMinimal, "location", R"({"lat":"52.52","long":"13.40"})"), "$.location.last_updated_ts"},
        // Read in the record's order: a bad "retained_until_ts" is found before bad "projects".
        {withMember(withMember(kMinimal, "projects", "{}"), "retained_until_ts", "1"), "$.retained_until_ts"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failurePath<GeneralDeviceDetails>(c.text), c.path) << c.text;

    // One bad device fails the whole listing, naming where.
    std::string listing = "[";
    // Builds five elements, with full records at 0, 1, 2 and 4 and a null model at 3, hence $[3]
    // in the expected path. The valid elements before it show that the index counts from the start
    // of the list.
    for (int i = 0; i < 5; ++i)
        listing += (i ? "," : "") + (i == 3 ? withMember(kMinimal, "device_info", R"({"vendor":"quiven","model":null})") : kFull);
    listing += "]";
    EXPECT_EQ(failurePath<std::vector<GeneralDeviceDetails>>(listing), "$[3].device_info.model");
}

TEST(DeviceDetailsRecordTest, TheSmallRecordsAlone)
{
    EXPECT_EQ(json::encode(cloud::ProjectInfo{"P-1", "t"}), R"(["P-1","t"])");
    expectRoundTrip<cloud::ProjectInfo>(R"(["P-1","t"])");
    // An empty array is the right kind but lacks its first text, so the path names item 0. An
    // object is the wrong kind altogether, so the path stops at the root.
    EXPECT_EQ(failurePath<cloud::ProjectInfo>("[]"), "$[0]");
    EXPECT_EQ(failurePath<cloud::ProjectInfo>(R"({"id":"P-1"})"), "$");

    EXPECT_EQ(json::encode(DeviceContactInfo{}), "{}");
    // An unset contact field is left out rather than written as null, which is why an empty
    // contact encodes as {}.
    EXPECT_EQ(json::encode(DeviceContactInfo{std::nullopt, "rack 4"}), R"({"display_note":"rack 4"})");
    expectRoundTrip<DeviceContactInfo>(R"({"email":"ops@example.org","display_note":"rack 4"})");
    // Zero is a real timestamp here and must not be mistaken for a missing one. Coordinates are
    // texts, so the sign and digits need no number formatting.
    expectRoundTrip<DeviceLocation>(R"({"lat":"-33.9","long":"151.2","last_updated_ts":0})");
}
