// A P-256 key holder: optional private and public key handles with the hash, curve and
// signature algorithm it signs and verifies with. Copies share the handles.
#pragma once

#include "security/Crypto.h"

#include <optional>
#include <string_view>

namespace quiven {

class Crypto::ECDSA {
public:
    platform::security::SecKeyRef privateKey;
    platform::security::SecKeyRef publicKey;
    Hash hash = Hash::sha256;
    Curve curve = Curve::p256;
    platform::security::SecKeyAlgorithm signingAlgo = platform::security::kSecKeyAlgorithmECDSASignatureMessageX962SHA256;

    // From the external forms: 65-byte public point, optional 97-byte private form. Fails with
    // secInternalError for a form that is not a valid key (a point off the curve included).
    static std::expected<ECDSA, CryptoError> withKeys(std::span<const uint8_t> pubKey,
                                                      std::optional<std::span<const uint8_t>> privKey, Hash hash,
                                                      Curve curve, platform::security::SecKeyAlgorithm algo);

    // A public key from its X and Y coordinates in standard base64 (padded; base64url must be
    // converted first). Fails with secInternalError for text that is not base64 or a point that
    // is not a P-256 point.
    static std::expected<ECDSA, CryptoError> withCoordinates(std::string_view x, std::string_view y);

    // The pair stored under the application tag label + ":private", made and stored when there
    // is none. A search that fails for another reason than "not found" (a locked or damaged
    // keychain) fails with secInternalError and creates nothing, so an existing pair is never
    // replaced. missingPublicKey when the public half cannot be derived.
    static std::expected<ECDSA, CryptoError> withLabel(std::string_view label, Hash hash, Curve curve,
                                                       platform::security::SecKeyAlgorithm algo);

    // The 65-byte public form; missingPublicKey without a public key, secInternalError when the
    // key cannot be exported.
    std::expected<std::vector<uint8_t>, CryptoError> exportPublicKey() const;
};

}  // namespace quiven
