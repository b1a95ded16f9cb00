/*
 * Gives each token failure a stable code and an English text, and flattens the wider JWTFailure
 * variant into one message. The strings returned by code are also the keys localizedDescription
 * passes to packageText, so the two switches must change together.
 */
#include "security/JWTError.h"

#include "security/PackageResources.h"

namespace quiven {

std::string_view JWTError::code() const
{
    switch (case_) {
    case Case::invalidSegmentCount:
        return "JWT_SEG_COUNT";
    case Case::decodeFailed:
        return "JWT_DECODE_FAILURE";
    case Case::encodeFailed:
        return "JWT_ENCODE_FAILURE";
    case Case::verificationFailed:
        return "JWT_SIG_VERIFY";
    case Case::claimsExpired:
        return "JWT_CLAIMS_EXPIRED";
    }
    // Reached only if case_ holds a value outside the enumerators, as the switch covers each of
    // them.
    return "JWT_DECODE_FAILURE";
}

std::string JWTError::localizedDescription() const
{
    switch (case_) {
    case Case::invalidSegmentCount:
        return packageText("JWT_SEG_COUNT", "JWT has wrong number of segments", "JWT has wrong number of segments");
    case Case::decodeFailed:
        return packageText("JWT_DECODE_FAILURE", "JWT decoding has failed", "JWT decoding has failed");
    case Case::encodeFailed:
        return packageText("JWT_ENCODE_FAILURE", "JWT encoding has failed.",
                           "The token can't be encoded because the claims or headers are invalid.");
    case Case::verificationFailed:
        return packageText("JWT_SIG_VERIFY", "signature verification failed", "signature verification failed");
    case Case::claimsExpired:
        return packageText("JWT_CLAIMS_EXPIRED", "the claims have expired", "the claims have expired");
    }
    return {};
}

std::string describe(const JWTFailure& failure)
{
    if (const auto* jwt = std::get_if<JWTError>(&failure))
        return jwt->localizedDescription();
    // The JSON coder's message is passed on as it stands. CryptoError is what remains after these
    // two tests; a further alternative in JWTFailure would need its own test here, or std::get
    // would throw.
    if (const auto* json = std::get_if<JSONCodingError>(&failure))
        return json->message;
    return std::get<CryptoError>(failure).localizedDescription();
}

}  // namespace quiven
