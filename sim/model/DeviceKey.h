// The device's own signing key: a P-256 key pair made once per simulated device and kept in its
// saved state. The private half never leaves the device model; the public half is shown in the
// stand-in's state so that tests and the mock cloud can check what the device signed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace sim {

struct DeviceKey {
    std::string privateHex;  // the 32-byte private scalar, hexadecimal; empty until made
    std::string publicHex;   // the 65-byte uncompressed point (04 || X || Y), hexadecimal

    bool isSet() const { return !privateHex.empty(); }
    // Makes a fresh key pair. False when OpenSSL fails.
    bool generate();
    // Restores the pair from the private scalar (the public point is derived). False when the
    // text is not a valid P-256 private key.
    bool load(const std::string& privateScalarHex);
    // ECDSA over P-256 of a 32-byte digest, as r || s (32 bytes each); nullopt on failure.
    std::optional<std::array<uint8_t, 64>> signDigest(std::span<const uint8_t, 32> digest) const;
};

}  // namespace sim
