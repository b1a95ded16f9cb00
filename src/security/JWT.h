// JSON Web Tokens in the compact form with ES256 signatures (ECDSA P-256, SHA-256, raw r || s).
#pragma once

#include "security/CryptoECDSA.h"
#include "security/JWTClaims.h"
#include "security/JWTHeader.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quiven {

struct JWT {
    JWTHeader header;
    JWTClaims claims;

    // Decodes a token of two or three segments. With verifySignature the third segment must be
    // a valid signature of the first two under ec's public key and the header's "alg" must be
    // "ES256"; otherwise verificationFailed. Fails with invalidSegmentCount, decodeFailed (a
    // segment that is not base64url) or the JSON decoder's error; claims are not checked here.
    static std::expected<JWT, JWTFailure> decode(std::string_view base64url, const std::optional<Crypto::ECDSA>& ec,
                                                 bool verifySignature);

    // The signed compact token: header and claims segments signed with ec's private key and
    // signing algorithm. The header is signed as given. Fails with the JSON encoder's error,
    // encodeFailed, or the signature layer's error.
    std::expected<std::string, JWTFailure> exportBase64url(const Crypto::ECDSA& ec) const;

    // claimsExpired when "exp" lies strictly before now; no leeway.
    std::expected<void, JWTError> validateClaims(Date now = DateClock::now()) const;

    // The record's own JSON form {"header", "claims"} (not the compact token).
    std::expected<nlohmann::json, JSONCodingError> toJSON() const;
    static std::expected<JWT, JSONCodingError> fromJSON(const nlohmann::json& json);
    // toJSON as one base64url segment.
    std::expected<std::string, JSONCodingError> encode() const;

    bool operator==(const JWT&) const = default;
};

}  // namespace quiven
