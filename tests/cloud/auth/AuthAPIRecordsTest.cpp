// The sign-in service's records: its error names, grant types and token reply.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cloud/auth/AuthAPIAuthorizeResponse.h"
#include "cloud/auth/AuthAPIError.h"
#include "cloud/auth/AuthAPIGrantType.h"

using quiven::AuthAPIAuthorizeResponse;
using quiven::AuthAPIError;
using quiven::AuthAPIGrantType;

// The set sizes prove uniqueness: two cases sharing a name or a code would leave that set smaller
// than the list, say 24 codes against 25 cases. The fixed count makes adding or removing a case a
// change to this test as well.
TEST(AuthAPIErrorTest, EveryNameMatchesExactlyItsOwnCase)
{
    const auto all = AuthAPIError::allCases();
    ASSERT_EQ(all.size(), 25u);
    std::set<std::string> names, codes;
    for (const auto& e : all) {
        names.emplace(e.rawValue());
        codes.emplace(e.code());
        // Each name must lead back to the very case it came from, so a case that is listed but
        // unknown to the lookup fails here.
        EXPECT_EQ(AuthAPIError::fromRawValue(e.rawValue()), e);
        EXPECT_EQ(e.failureReason(), e.errorDescription());
    }
    EXPECT_EQ(names.size(), all.size());
    EXPECT_EQ(codes.size(), all.size());
    // The lookup neither folds case nor trims blanks; a near miss yields no case at all rather
    // than the closest one.
    EXPECT_EQ(AuthAPIError::fromRawValue("invalidrefreshtokenerror"), std::nullopt);
    EXPECT_EQ(AuthAPIError::fromRawValue(" InvalidRefreshTokenError"), std::nullopt);
}

TEST(AuthAPIErrorTest, CasesCarryTheirNamesKeysAndTexts)
{
    struct Row {
        AuthAPIError::Case kind;
        const char *name, *key, *english;
    };
    const Row rows[] = {
        {AuthAPIError::Case::invalidToken, "InvalidToken", "AUTH_USER_INVALID_TOKEN", "The supplied token is invalid."},
        {AuthAPIError::Case::tokenVerification, "TokenVerificationFailed", "AUTH_USER_TOKEN_VERF",
         "Token verification has failed."},
        {AuthAPIError::Case::invalidCloudAccount, "InvalidQuivenCloudAccount", "AUTH_USER_INVALID_ACCOUNT",
         "quiven Cloud Account is not valid."},
        {AuthAPIError::Case::invalidRefreshToken, "InvalidRefreshTokenError", "AUTH_USER_INVALID_REFRESH",
         "Refresh token is invalid."},
        {AuthAPIError::Case::expiredRefreshToken, "ExpiredRefreshTokenError", "AUTH_USER_EXPORED_REFRESH",
         "Refresh token has expired."},
        {AuthAPIError::Case::invalidCaptcha, "InvalidCaptchaError", "AUTH_USER_INVALID_CAPTCHA",
         "CAPTCHA response is invalid."},
    };
    // The row's name goes into the trace because the three checks below would otherwise not say
    // which case broke.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const AuthAPIError e(row.kind);
        EXPECT_EQ(e.rawValue(), row.name);
        EXPECT_EQ(e.code(), row.key);
        EXPECT_EQ(e.localizedDescription(), row.english);
    }
}

TEST(AuthAPIGrantTypeTest, RawTextsBothWays)
{
    EXPECT_EQ(quiven::rawValue(AuthAPIGrantType::code), "authorization_code");
    EXPECT_EQ(quiven::rawValue(AuthAPIGrantType::refresh), "refresh_token");
    // Encoding gives a JSON string with its quotes, where rawValue gives the bare text.
    EXPECT_EQ(quiven::json::encode(AuthAPIGrantType::refresh), R"("refresh_token")");
    EXPECT_EQ(quiven::json::decode<AuthAPIGrantType>(R"("authorization_code")"), AuthAPIGrantType::code);
    // Decoding is as strict about case as the lookup, and an unmatched text is a failed decode,
    // not a default grant.
    EXPECT_FALSE(quiven::json::decode<AuthAPIGrantType>(R"("Refresh_Token")"));
    EXPECT_EQ(quiven::authAPIGrantTypeFromRawValue("password"), std::nullopt);
}

TEST(AuthAPIAuthorizeResponseTest, DecodesRequiredAndOptionalKeys)
{
    // The reply's expires_in has no counterpart in the expected record, so an extra key must not
    // make the decode fail.
    auto full = quiven::json::decode<AuthAPIAuthorizeResponse>(
        R"({"access_token": "a", "refresh_token": "r", "id_token": "i", "state": "s", "redirect_uri": "u",
            "token_type": "Bearer", "expires_in": 3600})");
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (AuthAPIAuthorizeResponse{"a", "r", "i", "s", "u", "Bearer"}));

    // A key that is null and a key that is left out both end as nullopt: access_token is the first
    // kind here, refresh_token the second.
    auto bare = quiven::json::decode<AuthAPIAuthorizeResponse>(
        R"({"access_token": null, "id_token": "i", "token_type": "Bearer"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, (AuthAPIAuthorizeResponse{std::nullopt, std::nullopt, "i", std::nullopt, std::nullopt, "Bearer"}));

    // The first two texts each lack one of the two required keys, id_token and token_type. The
    // third has both, but a number where text is required, which is refused and not converted.
    for (const char* text : {R"({"token_type": "Bearer"})", R"({"id_token": "i"})", R"({"id_token": 1, "token_type": "B"})"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(quiven::json::decode<AuthAPIAuthorizeResponse>(text));
    }
}
