// Conversion of P-256 ECDSA signatures between the DER Ecdsa-Sig-Value structure and the raw
// 64-byte form r || s (each a 32-byte big-endian number).
#pragma once

#include "security/CryptoError.h"

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace quiven {

struct EcdsaSignature {
    // invalidDerSig for bytes that are not exactly one DER signature, invalidRSLength when r or s
    // needs more than 32 bytes.
    static std::expected<std::vector<uint8_t>, CryptoError> derToRaw(std::span<const uint8_t> der);
    // invalidSigLength unless raw is 64 bytes.
    static std::expected<std::vector<uint8_t>, CryptoError> rawToDer(std::span<const uint8_t> raw);
};

}  // namespace quiven
