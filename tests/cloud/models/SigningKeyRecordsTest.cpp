/*
 * Checks the public key record, the list that holds several of them, and the organisation that may
 * carry such a list. Two sample keys, one with the optional members and one without, are reused in
 * all three settings. Good texts must come back unchanged through expectRoundTrip, and for bad
 * ones failurePath must name the exact member, however deeply it is nested. The record checks
 * shape only, so odd but complete keys pass.
 */
#include "cloud/models/OrganizationDTO.h"
#include "cloud/models/PublicKeyDTO.h"
#include "cloud/models/PublicKeys.h"

#include "ModelsTestSupport.h"

#include <gtest/gtest.h>

using namespace quiven;
using namespace quiven::models_test;

namespace {

// Leaves out iss, exp and kguid, the three optional members, so it is the shortest form that
// decodes.
const std::string kSixKeys = R"({"kty":"EC","use":"sig","crv":"P-256","x":"WKn-ZIGevcwGIyyrzFoZNBdaq9_TsqzGl96oc0CWuis","y":"y77t-RvAHRKTsSGdIYUfweuOvwrvDD-Q3Hv5J0fSKbE","kid":"k-1"})";
// The optional members stand between y and kid, where the encoder puts them; the expiry is kept as
// text.
const std::string kNineKeys = R"({"kty":"EC","use":"sig","crv":"P-256","x":"AA","y":"BB","iss":"org-1","exp":"2031-04-05T06:07:08.123Z","kguid":"0011223344556677-889900-AABBCCDDEE","kid":"k-2"})";

}  // namespace

TEST(SigningKeyRecordsTest, KeysRoundTripWithOnlyThePresentMembers)
{
    auto key = json::decode<PublicKeyDTO>(kSixKeys);
    ASSERT_TRUE(key);
    EXPECT_FALSE(key->iss || key->exp || key->kguid);
    EXPECT_EQ(key->kid, "k-1");
    expectRoundTrip<PublicKeyDTO>(kSixKeys);
    expectRoundTrip<PublicKeyDTO>(kNineKeys);

    // Null optional members read as absent and are left out again.
    auto nulls = json::decode<PublicKeyDTO>(R"({"kty":"EC","use":"sig","crv":"P-256","x":"a","y":"b","iss":null,"exp":null,"kguid":null,"kid":"k"})");
    ASSERT_TRUE(nulls);
    // Compared directly, because the input had three nulls that are not written again.
    EXPECT_EQ(json::encode(*nulls), R"({"kty":"EC","use":"sig","crv":"P-256","x":"a","y":"b","kid":"k"})");

    // A key made in code writes all nine members in their order.
    PublicKeyDTO made{"EC", "sig", "P-256", "AA", "BB", "org-1", "2031-04-05T06:07:08.123Z",
                      "0011223344556677-889900-AABBCCDDEE", "k-2"};
    // Every value differs from its neighbours, so two members swapped in the record or in its
    // coder would change the text.
    EXPECT_EQ(json::encode(made), kNineKeys);
}

TEST(SigningKeyRecordsTest, KeysAreNotFilteredButMustBeWhole)
{
    // Any key type passes: choosing the usable keys is not the record's business.
    auto rsa = json::decode<PublicKeyDTO>(R"({"kty":"RSA","use":"enc","crv":"none","x":"a","y":"b","kid":"k"})");
    ASSERT_TRUE(rsa);
    EXPECT_EQ(rsa->kty, "RSA");

    // A required member fails both when missing and when null. An optional one may be null, but
    // the number 5 for exp is still an error. A list in place of the object fails at the root.
    struct Case {
        std::string text;
        std::string path;
    } cases[] = {
        {R"({"kty":"EC","use":"sig","crv":"P-256","x":"a","y":"b"})", "$.kid"},
        {R"({"kty":"EC","use":"sig","crv":"P-256","x":7,"y":"b","kid":"k"})", "$.x"},
        {R"({"kty":"EC","use":"sig","crv":"P-256","x":"a","y":"b","kid":null})", "$.kid"},
        {R"({"kty":"EC","use":"sig","crv":"P-256","x":"a","y":"b","exp":5,"kid":"k"})", "$.exp"},
        {R"(["EC"])", "$"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failurePath<PublicKeyDTO>(c.text), c.path) << c.text;
}

TEST(SigningKeyRecordsTest, KeyListsKeepTheirOrderAndFailWhole)
{
    auto empty = json::decode<PublicKeys>(R"({"keys":[]})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->keys.empty());
    // The longer key comes first and the shorter second, so the exact comparison also proves the
    // order is kept.
    expectRoundTrip<PublicKeys>(R"({"keys":[)" + kNineKeys + "," + kSixKeys + "]}");

    EXPECT_EQ(failurePath<PublicKeys>("{}"), "$.keys");
    // One key without its kid makes the whole list fail, although the key before it is complete;
    // the good key is not returned on its own.
    EXPECT_EQ(failurePath<PublicKeys>(R"({"keys":[)" + kSixKeys + R"(,{"kty":"EC","use":"sig","crv":"P-256","x":"a","y":"b"}]})"),
              "$.keys[1].kid");
}

TEST(SigningKeyRecordsTest, OrganisationsCarryTheirKeysWhenTheyHaveAny)
{
    auto withKeys = json::decode<OrganizationDTO>(R"({"org_id":"org-1","org_name":"Acme","pub_keys":{"keys":[)" + kSixKeys + "]}}");
    ASSERT_TRUE(withKeys);
    ASSERT_TRUE(withKeys->pubKeys);
    // Stops the test before keys[0] is read from a list that might be empty.
    ASSERT_EQ(withKeys->pubKeys->keys.size(), 1u);
    EXPECT_EQ(withKeys->pubKeys->keys[0].kid, "k-1");

    // A missing pub_keys and a null one give the same record, and both are written without the
    // key.
    for (const char* text : {R"({"org_id":"org-1"})", R"({"org_id":"org-1","pub_keys":null})"}) {
        auto without = json::decode<OrganizationDTO>(text);
        ASSERT_TRUE(without) << text;
        EXPECT_FALSE(without->pubKeys);
        EXPECT_EQ(json::encode(*without), R"({"org_id":"org-1"})");
    }
    // Being optional does not excuse a broken list: once pub_keys is present, a fault inside it
    // fails the whole organisation.
    EXPECT_EQ(failurePath<OrganizationDTO>(R"({"org_id":"org-1","pub_keys":{"keys":[{"kid":"k"}]}})"), "$.pub_keys.keys[0].kty");
}
