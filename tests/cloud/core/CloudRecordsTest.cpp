/*
 * Checks how JSON replies from the cloud server decode into their record types. The tests cover
 * required, optional, null and unknown keys, and pin the path an error reports, from "$" for the
 * whole document down to "$.detail[0].loc[1]" for one element of a nested list. A failure anywhere
 * in a document fails the whole decode, so a list with one bad element gives no partial result.
 */
#include <gtest/gtest.h>

#include "cloud/core/CloudAPIKeys.h"
#include "cloud/core/CloudAPIServerError.h"
#include "cloud/core/CloudAPIUnauthorizedError.h"
#include "cloud/core/CloudAPIValidationError.h"

using namespace quiven;

namespace {

// A complete key as a bare JSON object, so that the tests can splice it in as the first element of
// a list and write a second one after it.
constexpr const char* kKey =
    R"({"kty": "EC", "use": "sig", "crv": "P-256", "x": "f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU",
        "y": "x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0", "kid": "k1"})";

}  // namespace

TEST(CloudAPIServerError, DecodesTheThreeRequiredKeys)
{
    // The null "error_uri" counts as absent and the unknown key "extra" is ignored, so the result
    // must equal a record given only the three required values.
    auto error = json::decode<CloudAPIServerError>(
        R"({"error_class": "DeviceDNEError", "error": "not_found", "error_description": "no such device",
            "error_uri": null, "extra": 1})");
    ASSERT_TRUE(error) << error.error().describe();
    EXPECT_EQ(*error, (CloudAPIServerError{"DeviceDNEError", "not_found", "no such device"}));

    auto full = json::decode<CloudAPIServerError>(
        R"({"error_class": "A", "error": "b", "error_description": "c", "error_uri": "https://x/", "state": "s"})");
    ASSERT_TRUE(full);
    // The JSON key "error_uri" fills the field redirectURI; the two names differ.
    EXPECT_EQ(full->redirectURI, "https://x/");
    EXPECT_EQ(full->state, "s");
}

TEST(CloudAPIServerError, FailsNamingTheKey)
{
    struct Row {
        const char* text;
        const char* path;
    };
    // A required key refuses null, which the optional "error_uri" accepts above. An optional key
    // that is present must still have the right type, as the number for "state" shows. A list in
    // place of the object and text that isn't JSON both report the root, "$".
    const Row rows[] = {
        {R"({"error_class": "A", "error": "b"})", "$.error_description"},
        {R"({"error_class": "A", "error": "b", "error_description": null})", "$.error_description"},
        {R"({"error_class": 7, "error": "b", "error_description": "c"})", "$.error_class"},
        {R"({"error_class": "A", "error": "b", "error_description": "c", "state": 1})", "$.state"},
        {R"(["A"])", "$"},
        {"not json", "$"},
    };
    for (const auto& row : rows) {
        auto error = json::decode<CloudAPIServerError>(row.text);
        ASSERT_FALSE(error) << row.text;
        EXPECT_EQ(error.error().path, row.path) << row.text;
    }
}

TEST(CloudAPIKeys, DecodesInOrderAndFailsWhole)
{
    auto keys = json::decode<CloudAPIKeys>(std::string(R"({"keys": [)") + kKey + R"(, {"kty": "EC", "use": "sig",
        "crv": "P-256", "x": "AQ", "y": "Ag", "kid": "k2"}]})");
    ASSERT_TRUE(keys) << keys.error().describe();
    ASSERT_EQ(keys->keys.size(), 2u);
    EXPECT_EQ(keys->keys[0],
              (CloudAPIPublicKey{"EC", "sig", "P-256", "f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU",
                                 "x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0", "k1"}));
    EXPECT_EQ(keys->keys[1].keyID, "k2");

    // The second key lacks "kid". List positions count from zero, so the path says keys[1], and
    // the valid first key doesn't save the decode.
    auto missingKid = json::decode<CloudAPIKeys>(std::string(R"({"keys": [)") + kKey +
                                                 R"(, {"kty": "EC", "use": "sig", "crv": "P-256", "x": "AQ", "y": "Ag"}]})");
    ASSERT_FALSE(missingKid);
    EXPECT_EQ(missingKid.error().describe(), "$.keys[1].kid: required key is missing");

    // An empty list is a valid answer, while a document without "keys" fails, as the last line of
    // this test shows.
    auto empty = json::decode<CloudAPIKeys>(R"({"keys": []})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->keys.empty());

    EXPECT_EQ(json::decode<CloudAPIKeys>("{}").error().path, "$.keys");
}

TEST(CloudAPIUnauthorizedError, NeedsItsDetail)
{
    EXPECT_EQ(json::decode<CloudAPIUnauthorizedError>(R"({"detail": "token expired"})")->detail, "token expired");
    // Here "detail" must be a text; a list is refused, although CloudAPIValidationError reads a
    // list under the same key.
    EXPECT_EQ(json::decode<CloudAPIUnauthorizedError>(R"({"detail": ["x"]})").error().path, "$.detail");
}

TEST(CloudAPIValidationError, ReadsItsItems)
{
    auto error = json::decode<CloudAPIValidationError>(
        R"({"detail": [{"loc": ["body", "email"], "msg": "field required", "type": "value_error.missing"}]})");
    ASSERT_TRUE(error) << error.error().describe();
    // The outer result tells whether decoding worked and this inner one whether "detail" was
    // there, so both are checked before the first item is read.
    ASSERT_TRUE(error->detail);
    EXPECT_EQ(error->detail->at(0), (CloudAPIValidationItems{{"body", "email"}, "field required", "value_error.missing"}));

    // A null "detail" and an absent one both decode, and both leave the field empty.
    EXPECT_FALSE(json::decode<CloudAPIValidationError>(R"({"detail": null})")->detail);
    EXPECT_FALSE(json::decode<CloudAPIValidationError>("{}")->detail);
    // The path of the offending field is a list of texts; a position given as a number fails.
    auto numbered = json::decode<CloudAPIValidationError>(
        R"({"detail": [{"loc": ["body", 0], "msg": "m", "type": "t"}]})");
    ASSERT_FALSE(numbered);
    // "body" at position 0 is a text and passes; the number at position 1 is the element that
    // fails.
    EXPECT_EQ(numbered.error().path, "$.detail[0].loc[1]");
    // An empty "loc" is accepted, so the error is about the missing "msg".
    EXPECT_EQ(json::decode<CloudAPIValidationError>(R"({"detail": [{"loc": [], "type": "t"}]})").error().path,
              "$.detail[0].msg");
}
