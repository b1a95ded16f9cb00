// The verification of a token pair against the key set the sign-in service publishes.
#include "cloud/auth/AuthAPIClient.h"
#include "platform/jsondepth/JsonDepth.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <utility>

#include "cloud/core/CloudLog.h"
#include "security/Base64.h"
#include "security/CryptoECDSA.h"
#include "security/Encoding.h"
#include "security/JWT.h"

namespace quiven {

namespace {

// One JSON segment of a compact token; null when it is not base64url of a JSON object.
nlohmann::json tokenSegment(const std::string& token, size_t index)
{
    // Skips index dots. For "aa.bb.cc" and index 1 the dot at 2 puts start at 3, the next dot is
    // at 5, and "bb" is cut out. With too few dots start becomes npos and the result is null.
    size_t start = 0;
    for (size_t i = 0; i < index && start != std::string::npos; ++i) {
        start = token.find('.', start);
        if (start != std::string::npos)
            ++start;
    }
    if (start == std::string::npos)
        return nullptr;
    const size_t end = token.find('.', start);
    const auto bytes = base64Decode(Encoding::b64urlToBase64(
        std::string_view(token).substr(start, end == std::string::npos ? std::string::npos : end - start)));
    if (!bytes)
        return nullptr;
    // Valid JSON that is not an object, such as a number or an array, also becomes null, so
    // callers need just the is_object test before they look up a key.
    auto value = platform::jsondepth::parseJson(bytes->begin(), bytes->end());
    return value && value->is_object() ? std::move(*value) : nlohmann::json(nullptr);
}

// The "kid" the token's header names; empty when it names none.
std::string keyIDOf(const std::string& token)
{
    const auto header = tokenSegment(token, 0);
    const auto kid = header.is_object() ? header.find("kid") : header.end();
    return header.is_object() && kid != header.end() && kid->is_string() ? kid->get<std::string>() : std::string();
}

bool keyFits(const CloudAPIPublicKey& key, const std::string& wantedKeyID)
{
    // A token without a "kid" accepts any key, leaving the signature check to decide.
    return wantedKeyID.empty() || key.keyID == wantedKeyID;
}

// A signature alone proves little of a token that has run out or that another service issued.
bool claimsHold(const JWT& token, const std::string& raw, const std::string& issuer)
{
    // Checks the token's own claims first, then the issuer. A missing "iss", or one that is not a
    // text, fails like a wrong one; the comparison is exact, so even a trailing slash makes a
    // difference.
    if (!token.validateClaims())
        return false;
    const auto claims = tokenSegment(raw, 1);
    const auto iss = claims.is_object() ? claims.find("iss") : claims.end();
    return claims.is_object() && iss != claims.end() && iss->is_string() && iss->get<std::string>() == issuer;
}

}  // namespace

void AuthAPIClient::verifyTokens(const std::string& accessToken, const std::string& refreshToken,
                                 AuthAPIAuthorizeResponse response, TokenCompletion completion) const
{
    // The callback owns copies of what it needs, issuer included, and does not refer to the
    // client, which may be gone when the keys arrive.
    cloud_.keys([accessToken, refreshToken, issuer = cloud_.baseURL(), response = std::move(response),
                 completion = std::move(completion)](std::optional<CloudAPIKeys> keys,
                                                     std::optional<CloudAPIError> error) {
        if (error || !keys) {
            const CloudAPIError failure = error.value_or(CloudAPIError::noData());
            cloudLog().log(fmt::format("verifyTokens failed: {}", failure.localizedDescription()));
            completion(std::nullopt, failure);
            return;
        }
        const std::string accessKeyID = keyIDOf(accessToken), refreshKeyID = keyIDOf(refreshToken);
        // One key has to verify both tokens. If their headers name two different ids, no key fits
        // both, and the loop runs out into the failure below, as it does for an empty key set.
        for (const auto& key : keys->keys) {
            if (!keyFits(key, accessKeyID) || !keyFits(key, refreshKeyID))
                continue;
            auto ec = Crypto::ECDSA::withCoordinates(Encoding::b64urlToBase64(key.pointX),
                                                     Encoding::b64urlToBase64(key.pointY));
            // A key that cannot be built, or under which a token does not decode, is skipped
            // rather than fatal, because a later key in the set may still match.
            if (!ec)
                continue;
            auto access = JWT::decode(accessToken, *ec, true);
            if (!access)
                continue;
            auto refresh = JWT::decode(refreshToken, *ec, true);
            if (!refresh)
                continue;
            // Returns instead of trying the next key: the signatures already hold, and another key
            // would not change what the claims say.
            if (!claimsHold(*access, accessToken, issuer) || !claimsHold(*refresh, refreshToken, issuer)) {
                cloudLog().log("failed to verify tokens: expired or issued elsewhere");
                completion(std::nullopt, AuthAPIError(AuthAPIError::Case::tokenVerification));
                return;
            }
            completion(response, std::nullopt);
            return;
        }
        cloudLog().log(fmt::format("failed to verify tokens: {}",
                                   JWTError(JWTError::Case::verificationFailed).localizedDescription()));
        completion(std::nullopt, AuthAPIError(AuthAPIError::Case::tokenVerification));
    });
}

}  // namespace quiven
