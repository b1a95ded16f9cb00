/*
 * Checks reading, writing and verifying signed tokens of the form header.claims.signature. The
 * helpers build tokens from raw JSON texts, so the tests can sign headers and claims that the JWT
 * type itself would not write. Failures come in two kinds: a JWTError for a wrong shape, encoding
 * or signature, and a JSONCodingError for segments that decode to bytes but not to the expected
 * JSON. Verification happens only when the last argument of decode asks for it.
 */
#include "security/Base64.h"
#include "security/Encoding.h"
#include "security/JWT.h"

#include "platform/oslog/OSLog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quiven;
namespace sec = platform::security;
using namespace std::chrono;

namespace {

// Turns plain text into one token segment: base64 with the URL alphabet and without padding.
std::string segment(std::string_view text)
{
    return Encoding::base64ToB64url(base64Encode(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
}

// Makes a fresh pair on each call and leaves the holder's other fields, the signing algorithm
// among them, at their defaults.
Crypto::ECDSA newKeyPair()
{
    sec::SecError error;
    auto key = sec::SecKeyCreateRandomKey(
        {{sec::kSecAttrKeyType, sec::kSecAttrKeyTypeECSECPrimeRandom}, {sec::kSecAttrKeySizeInBits, int64_t(256)}},
        &error);
    Crypto::ECDSA ec;
    ec.privateKey = key;
    ec.publicKey = sec::SecKeyCopyPublicKey(key);
    return ec;
}

// Works on a copy, so the caller's pair keeps its private key. It shows that checking a token
// needs the public half alone.
Crypto::ECDSA publicOnly(const Crypto::ECDSA& ec)
{
    Crypto::ECDSA out = ec;
    out.privateKey = nullptr;
    return out;
}

// A token over the given header and claims texts, signed with ec.
std::string signedToken(const std::string& header, const std::string& claims, const Crypto::ECDSA& ec)
{
    // The signature covers the encoded segments and the dot between them, not the JSON texts, so a
    // mere change of encoding also breaks it.
    std::string input = segment(header) + "." + segment(claims);
    auto signature = Crypto::createSignature(ec.privateKey, std::span(reinterpret_cast<const uint8_t*>(input.data()), input.size()),
                                             ec.signingAlgo);
    return input + "." + Encoding::base64ToB64url(base64Encode(signature.value()));
}

// Takes the JWTError out of a failed result. If the result succeeded or failed in the other way,
// it records that and returns encodeFailed, a case that no caller here expects, so the caller's
// comparison fails as well.
JWTError jwtError(const std::expected<JWT, JWTFailure>& result)
{
    EXPECT_FALSE(result);
    EXPECT_TRUE(!result && std::holds_alternative<JWTError>(result.error()));
    return !result && std::holds_alternative<JWTError>(result.error()) ? std::get<JWTError>(result.error())
                                                                        : JWTError(JWTError::Case::encodeFailed);
}

// Records nothing itself; callers wrap it in an expectation. A successful result counts as false.
bool isJSONError(const std::expected<JWT, JWTFailure>& result)
{
    return !result && std::holds_alternative<JSONCodingError>(result.error());
}

const std::string kHeader = R"({"typ":"JWT","alg":"ES256"})";

}  // namespace

TEST(JWTTest, ExportThenVerifiedDecodeGivesTheRecordBack)
{
    auto ec = newKeyPair();
    // The 750 ms on the expiry are there to show what writing does to fractions of a second.
    JWT token{{"JWT", "ES256"},
              {"device-1", Date(seconds(1900000000) + milliseconds(750)), std::vector<std::string>{"read", "write"},
               std::map<std::string, std::vector<std::string>>{{"project", {"unlock"}}}}};
    auto text = token.exportBase64url(ec);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find('='), std::string::npos);
    // Only the public key is passed, as for a receiver who did not sign the token.
    auto decoded = JWT::decode(*text, publicOnly(ec), true);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->header, token.header);
    EXPECT_EQ(decoded->claims.sub, token.claims.sub);
    EXPECT_EQ(decoded->claims.exp, Date(seconds(1900000000)));  // cut to whole seconds
    EXPECT_EQ(decoded->claims.scopes, token.claims.scopes);
    EXPECT_EQ(decoded->claims.privs, token.claims.privs);

    auto record = JWT::fromJSON(token.toJSON().value());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->header, token.header);
}

TEST(JWTTest, SegmentCountsAndMissingKeys)
{
    auto ec = newKeyPair();
    std::string twoSegments = segment(kHeader) + "." + segment("{}");
    // Header and claims without a signature can be read, as long as no verification is asked for.
    EXPECT_TRUE(JWT::decode(twoSegments, std::nullopt, false));
    // With verification the missing signature counts as a failed check and not as a wrong number
    // of segments.
    EXPECT_EQ(jwtError(JWT::decode(twoSegments, ec, true)).kind(), JWTError::Case::verificationFailed);
    // One segment, one segment, four, and four empty ones: just two or three are accepted.
    for (std::string text : {std::string(), std::string("abc"), twoSegments + ".sig.more", std::string("...")})
        EXPECT_EQ(jwtError(JWT::decode(text, ec, true)).kind(), JWTError::Case::invalidSegmentCount) << text;
    // Without a key nothing can be checked, so a correctly signed token is refused too.
    EXPECT_EQ(jwtError(JWT::decode(signedToken(kHeader, "{}", ec), std::nullopt, true)).kind(),
              JWTError::Case::verificationFailed);
}

TEST(JWTTest, SignaturesOfOtherInputsOrKeysAreRefusedAndLogged)
{
    auto ec = newKeyPair();
    std::string good = signedToken(kHeader, R"({"sub":"a"})", ec);
    std::string otherInput = signedToken(kHeader, R"({"sub":"b"})", ec);
    // The signature is a real one by the right key, but it was made over the other claims.
    std::string swapped = good.substr(0, good.rfind('.')) + otherInput.substr(otherInput.rfind('.'));
    std::string otherKey = signedToken(kHeader, R"({"sub":"a"})", newKeyPair());
    // Both tokens are well formed and fail only in the comparison of the signature.
    for (const std::string& token : {swapped, otherKey}) {
        // A new capture for each token, so the count of one below is the count for this token
        // alone.
        platform::oslog::ScopedCapture capture;
        EXPECT_EQ(jwtError(JWT::decode(token, ec, true)).kind(), JWTError::Case::verificationFailed);
        ASSERT_EQ(capture.records().size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the rest of the message open.
        EXPECT_EQ(capture.records()[0].message.rfind("token verify failed: Security framework internal error: ", 0), 0u)
            << capture.records()[0].message;
    }
    platform::oslog::ScopedCapture capture;
    // "!!!" is not base64, so there are no signature bytes to compare. The error is the same, but
    // nothing is logged.
    EXPECT_EQ(jwtError(JWT::decode(good.substr(0, good.rfind('.')) + ".!!!", ec, true)).kind(),
              JWTError::Case::verificationFailed);
    EXPECT_TRUE(capture.records().empty());
    // The untouched token passes, so the refusals above come from the changes made to it.
    EXPECT_TRUE(JWT::decode(good, ec, true));
}

TEST(JWTTest, AHeaderNamingAnotherAlgorithmIsRefused)
{
    auto ec = newKeyPair();
    for (const char* header : {R"({"typ":"JWT","alg":"HS256"})", R"({"typ":"JWT","alg":"none"})",
                               R"({"typ":"JWT","alg":""})"}) {
        // The signature is valid for this very header, so the algorithm name is the only possible
        // reason for the refusal.
        std::string token = signedToken(header, "{}", ec);
        EXPECT_EQ(jwtError(JWT::decode(token, ec, true)).kind(), JWTError::Case::verificationFailed) << header;
        EXPECT_TRUE(JWT::decode(token, std::nullopt, false)) << header;  // reading claims alone is fine
    }
}

TEST(JWTTest, SegmentDecoding)
{
    std::string claims = segment("{}");
    // Five characters are no possible base64 length. The next two texts fail on a character
    // outside the alphabet and on a blank.
    EXPECT_EQ(jwtError(JWT::decode("abcde." + claims, std::nullopt, false)).kind(), JWTError::Case::decodeFailed);
    EXPECT_EQ(jwtError(JWT::decode(segment(kHeader) + ".e30*", std::nullopt, false)).kind(), JWTError::Case::decodeFailed);
    EXPECT_EQ(jwtError(JWT::decode(segment(kHeader) + ".e3 0", std::nullopt, false)).kind(), JWTError::Case::decodeFailed);
    EXPECT_TRUE(JWT::decode(segment(kHeader) + ".e30=", std::nullopt, false));  // "{}" with its padding

    // An empty segment decodes well to zero bytes, and it is the JSON step that then fails.
    EXPECT_TRUE(isJSONError(JWT::decode(segment(kHeader) + ".", std::nullopt, false)));
    // The header must have both members as texts: a missing "typ" is refused, and so is one given
    // as a number.
    EXPECT_TRUE(isJSONError(JWT::decode(segment(R"({"alg":"ES256"})") + "." + claims, std::nullopt, false)));
    EXPECT_TRUE(isJSONError(JWT::decode(segment(R"({"typ":1,"alg":"ES256"})") + "." + claims, std::nullopt, false)));
    EXPECT_TRUE(isJSONError(JWT::decode(segment(kHeader) + "." + segment(R"({"exp":"soon"})"), std::nullopt, false)));
    // A valid JSON number, but far beyond the range of a date, so it has to be refused before it
    // is converted.
    EXPECT_TRUE(isJSONError(JWT::decode(segment(kHeader) + "." + segment(R"({"exp":1e300})"), std::nullopt, false)));
    EXPECT_TRUE(isJSONError(JWT::decode(segment(kHeader) + "." + segment("[]"), std::nullopt, false)));

    auto unknown = JWT::decode(segment(kHeader) + "." + segment(R"({"iss":"x","sub":null})"), std::nullopt, false);
    ASSERT_TRUE(unknown);
    // The unknown member "iss" is ignored and a null "sub" counts as absent, so nothing differs
    // from empty claims.
    EXPECT_EQ(unknown->claims, JWTClaims{});
}

TEST(JWTTest, ExpiryInstants)
{
    auto token = JWT::decode(segment(kHeader) + "." + segment(R"({"exp":1700000000.75})"), std::nullopt, false);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->claims.exp, Date(seconds(1700000000) + milliseconds(750)));
    // Reading keeps the fraction, writing drops it: 1700000000.75 comes out as 1700000000.
    EXPECT_EQ(token->claims.toJSON().value().dump(), R"({"exp":1700000000})");
    JWTClaims early, justBefore;
    // Writing cuts toward zero, and what is left must not be negative. -0.5 s becomes 0 and is
    // written, while -1 s is refused.
    early.exp = Date(seconds(-1));
    justBefore.exp = Date(milliseconds(-500));
    EXPECT_FALSE(early.toJSON());
    EXPECT_EQ(justBefore.toJSON().value().dump(), R"({"exp":0})");

    Date exp = Date(seconds(1700000000));
    JWT expiring{{"JWT", "ES256"}, {std::nullopt, exp}};
    // The expiry instant itself still counts as valid; one second later the claims have expired.
    EXPECT_TRUE(expiring.validateClaims(exp));
    EXPECT_EQ(expiring.validateClaims(exp + seconds(1)).error(), JWTError(JWTError::Case::claimsExpired));
    // Claims without an expiry do not expire.
    EXPECT_TRUE(JWT{}.validateClaims());
}

TEST(JWTTest, ErrorCodesAndTexts)
{
    // Codes and texts are compared to the letter, including the full stop that only the encoding
    // text has.
    struct Row {
        JWTError::Case kind;
        const char* code;
        const char* text;
    } rows[] = {
        {JWTError::Case::invalidSegmentCount, "JWT_SEG_COUNT", "JWT has wrong number of segments"},
        {JWTError::Case::decodeFailed, "JWT_DECODE_FAILURE", "JWT decoding has failed"},
        {JWTError::Case::encodeFailed, "JWT_ENCODE_FAILURE", "JWT encoding has failed."},
        {JWTError::Case::verificationFailed, "JWT_SIG_VERIFY", "signature verification failed"},
        {JWTError::Case::claimsExpired, "JWT_CLAIMS_EXPIRED", "the claims have expired"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(JWTError(row.kind).code(), row.code);
        EXPECT_EQ(JWTError(row.kind).localizedDescription(), row.text);
    }
}
