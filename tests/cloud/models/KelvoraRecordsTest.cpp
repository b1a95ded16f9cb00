/*
 * Covers three related records: the request, the issued answer and the details. Valid texts go
 * through a round trip or a field comparison, and faulty ones must fail at a named path. None of
 * the members tried here is optional: leaving one out is an error, and zero or false counts as a
 * value.
 */
#include "cloud/models/KelvoraDTO.h"
#include "cloud/models/KelvoraDetailsDTO.h"
#include "cloud/models/KelvoraRequestDTO.h"

#include "ModelsTestSupport.h"

#include <gtest/gtest.h>

using namespace quiven;
using namespace quiven::models_test;

TEST(KelvoraRecordsTest, RequestsWriteExactlyTheirTwoKeys)
{
    // The same string goes into the record and the expected text, so the two cannot drift apart.
    const std::string hash(64, 'a');
    KelvoraRequestDTO request{"user-1:project-1", hash};
    EXPECT_EQ(json::encode(request), R"({"kv_name":"user-1:project-1","passkey_pubh":")" + hash + R"("})");
    expectRoundTrip<KelvoraRequestDTO>(json::encode(request));
}

TEST(KelvoraRecordsTest, IssuedKelvorasComeBackByteForByte)
{
    // A token is kept exactly as received, including text that JSON escapes.
    expectRoundTrip<KelvoraDTO>(R"({"kv_id":"kv-1","kelvora":"eyJhbGciOiJFUzI1NiJ9.eyJzdWIiOiJwIn0.c2ln"})");
    expectRoundTrip<KelvoraDTO>(R"({"kv_id":"kv-é","kelvora":"a\"b\\c"})");

    // Members are found by name, so their order in the input does not matter. Writing uses the
    // record's own order and drops "extra".
    auto decoded = json::decode<KelvoraDTO>(R"({"kelvora":"t","kv_id":"kv-2","extra":1})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (KelvoraDTO{"kv-2", "t"}));
    EXPECT_EQ(json::encode(*decoded), R"({"kv_id":"kv-2","kelvora":"t"})");

    EXPECT_EQ(failurePath<KelvoraDTO>(R"({"kv_id":"kv-1"})"), "$.kelvora");
    // A similar key is no substitute: "id" is ignored and "kv_id" is reported as missing.
    EXPECT_EQ(failurePath<KelvoraDTO>(R"({"id":"kv-1","kelvora":"t"})"), "$.kv_id");
}

TEST(KelvoraRecordsTest, DetailsNeedEveryMemberOfItsKind)
{
    const std::string full =
        R"({"kv_id":"kv-1","org_id":"org-1","kv_name":"u:p","uid":"u","issued":1700000000,"expires":9007199254740993,"revoked":false})";
    expectRoundTrip<KelvoraDetailsDTO>(full);
    auto details = json::decode<KelvoraDetailsDTO>(full);
    ASSERT_TRUE(details);
    EXPECT_EQ(details->expires, 9007199254740993);  // above 2^53, kept exact
    EXPECT_FALSE(details->revoked);

    auto zero = json::decode<KelvoraDetailsDTO>(
        R"({"kv_id":"a","org_id":"b","kv_name":"c","uid":"d","issued":0,"expires":0,"revoked":true})");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->issued, 0);
    EXPECT_TRUE(zero->revoked);

    // Each row has a single fault, so its path is unambiguous. The list check below picks the row
    // without "uid" by its index, 3, so new rows belong at the end.
    struct Case {
        std::string text;
        std::string path;
    } cases[] = {
        {R"({"kv_id":"a","org_id":"b","kv_name":"c","uid":"d","issued":0,"expires":"0","revoked":false})", "$.expires"},
        {R"({"kv_id":"a","org_id":"b","kv_name":"c","uid":"d","issued":0,"expires":0})", "$.revoked"},
        {R"({"kv_id":"a","org_id":"b","kv_name":"c","uid":"d","issued":0,"expires":0,"revoked":0})", "$.revoked"},
        {R"({"kv_id":"a","org_id":"b","kv_name":"c","issued":0,"expires":0,"revoked":false})", "$.uid"},
        {R"({"kv_id":"a","org_id":"b","kv_name":"c","uid":"d","issued":1.5,"expires":0,"revoked":false})", "$.issued"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failurePath<KelvoraDetailsDTO>(c.text), c.path) << c.text;

    // A list answer fails as a whole when one element lacks a member.
    EXPECT_EQ(failurePath<std::vector<KelvoraDetailsDTO>>("[" + full + "," + cases[3].text + "]"), "$[1].uid");
}
