// One ES256 signing key of the service: the sign-in key that signs every token it issues, or one
// of an organisation's keys that sign its Kelvoras. The private half stays in this object; the
// public half is published as a JSON Web Key.
#pragma once

#include "sim/model/DeviceKey.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim::cloud {

class EsKey {
public:
    // A fresh key pair; nullopt when OpenSSL fails.
    static std::optional<EsKey> generate(std::string kid, std::string kguid = {});
    // The pair of a kept private scalar (hexadecimal); nullopt when it is no P-256 key.
    static std::optional<EsKey> restore(std::string kid, const std::string& privateHex);

    const std::string& kid() const { return kid_; }
    const std::string& kguid() const { return kguid_; }
    // The private scalar in hexadecimal, for the service's own state folder only.
    const std::string& privateHex() const { return key_.privateHex; }
    // The public point's coordinates, 32 bytes each, and in base64url.
    const std::vector<uint8_t>& xBytes() const { return x_; }
    const std::vector<uint8_t>& yBytes() const { return y_; }
    std::string x() const;
    std::string y() const;
    // {kty, use, crv, x, y, kid}, with "kguid" when the key has one.
    nlohmann::json jwk() const;
    // A compact JWS (ES256, raw r || s) of the header and claims; "alg" and "kid" are set in the
    // header here. nullopt when signing fails.
    std::optional<std::string> sign(nlohmann::json header, const nlohmann::json& claims) const;
    // ES256 of the bytes (ECDSA P-256 over their SHA-256) as base64url r || s; nullopt when
    // signing fails.
    std::optional<std::string> signBytes(std::span<const uint8_t> bytes) const;

private:
    // The public point's coordinates from the key.
    bool describe();

    sim::DeviceKey key_;
    std::string kid_, kguid_;
    std::vector<uint8_t> x_, y_;
};

}  // namespace sim::cloud
