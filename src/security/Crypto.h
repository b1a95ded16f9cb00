// The elliptic-curve layer: P-256 keys held as keychain key handles, SHA-256 digests and ECDSA
// signatures that travel as 64 raw bytes r || s.
#pragma once

#include "platform/security/SecKey.h"
#include "security/CryptoError.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace quiven {

struct Crypto {
    enum class Curve { p256 };
    enum class Hash { sha256 };

    static uint32_t keySize(Curve curve);  // 256
    static size_t digestSize(Hash hash);   // 32

    struct Digest {
        Hash hash;
        explicit Digest(Hash hash) : hash(hash) {}
        // The 32-byte SHA-256 of the whole input.
        std::vector<uint8_t> compute(std::span<const uint8_t> data) const;
    };

    // The digest of buffer as 64 lowercase hex digits. Never fails today; the result type
    // leaves room for digests that can.
    static std::expected<std::string, CryptoError> hashStr(std::span<const uint8_t> buffer, Hash hash);

    class ECDSA;

    // The 64-byte raw signature of msg. Fails with missingPrivateKey (no key, or its attributes
    // cannot be read), keyLengthNotSupported (not a 256-bit key), algoNotSupported,
    // secInternalError (the signing itself), invalidDerSig / invalidRSLength (a signature that
    // does not convert).
    static std::expected<std::vector<uint8_t>, CryptoError> createSignature(const platform::security::SecKeyRef& privateKey,
                                                                           std::span<const uint8_t> msg,
                                                                           platform::security::SecKeyAlgorithm signingAlgo);

    // true when signature (64 raw bytes) is a signature of msg under publicKey; never false: a
    // signature that does not match fails with secInternalError. Other failures:
    // missingPublicKey, keyLengthNotSupported, algoNotSupported, invalidSigLength.
    static std::expected<bool, CryptoError> verifySignature(const platform::security::SecKeyRef& publicKey,
                                                            std::span<const uint8_t> msg,
                                                            std::span<const uint8_t> signature,
                                                            platform::security::SecKeyAlgorithm algorithm);
};

}  // namespace quiven
