// The key checks of the stand-in device: base64url, SHA-256, and ECDSA P-256 verification of
// raw r || s signatures with a public key given by its X and Y coordinates.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Unpadded (or padded) base64url to bytes; nullopt for any other character or a bad length.
std::optional<std::vector<uint8_t>> base64urlDecode(std::string_view text);
// Lowercase hex SHA-256 of the bytes.
std::string sha256Hex(std::span<const uint8_t> data);
// True when X and Y (32 bytes each) are a point of P-256.
bool p256IsPoint(std::span<const uint8_t> x, std::span<const uint8_t> y);
// True when signature (64 bytes r || s) is an ECDSA signature of SHA-256(message) under (X, Y).
bool p256Verify(std::span<const uint8_t> x, std::span<const uint8_t> y, std::span<const uint8_t> message,
                std::span<const uint8_t> signature);
// The 16 bytes of a UUID text (groups of 4, 2, 2, 2 and 6 bytes, either case) in text order.
std::optional<std::vector<uint8_t>> uuidBytes(const std::string& text);

}  // namespace sim
