// Keys and signed texts for project tests, made as the provisioning service makes them: a fresh
// P-256 pair with its coordinates in base64url, a compact ES256 claim token, and the project
// id's bytes that an unlock signs.
#pragma once

#include "platform/security/SecKey.h"
#include "security/Base64.h"
#include "security/Crypto.h"
#include "security/Encoding.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quiven::test {

inline std::string b64url(std::span<const uint8_t> bytes)
{
    return Encoding::base64ToB64url(base64Encode(bytes));
}
inline std::span<const uint8_t> bytesOf(const std::string& s)
{
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct Key {
    platform::security::SecKeyRef priv;
    std::vector<uint8_t> point;  // 04 || X || Y
    std::string x, y;
    Key()
    {
        namespace sec = platform::security;
        sec::SecError error;
        priv = sec::SecKeyCreateRandomKey(
            {{sec::kSecAttrKeyType, sec::kSecAttrKeyTypeECSECPrimeRandom}, {sec::kSecAttrKeySizeInBits, int64_t(256)}},
            &error);
        point = *sec::SecKeyCopyExternalRepresentation(sec::SecKeyCopyPublicKey(priv), &error);
        x = b64url(std::span(point).subspan(1, 32));
        y = b64url(std::span(point).subspan(33, 32));
    }
    std::string sign(std::span<const uint8_t> msg) const
    {
        return b64url(*Crypto::createSignature(priv, msg,
                                               platform::security::kSecKeyAlgorithmECDSASignatureMessageX962SHA256));
    }
    // Lowercase hex SHA-256 of X || Y: a claim's "passpubh".
    std::string fingerprint() const { return *Crypto::hashStr(std::span(point).subspan(1), Crypto::Hash::sha256); }
};

// A compact ES256 token over the claims, signed by key.
inline std::string claimToken(const nlohmann::json& claims, const Key& key)
{
    std::string input = b64url(bytesOf(R"({"typ":"JWT","alg":"ES256"})")) + "." + b64url(bytesOf(claims.dump()));
    return input + "." + key.sign(bytesOf(input));
}

// The 16 bytes of a project id as its text writes them.
inline std::vector<uint8_t> projectBytes(const std::string& projid)
{
    std::string hex;
    for (char c : projid)
        if (c != '-')
            hex += c;
    return *Encoding::hexStringToBytes(hex);
}

}  // namespace quiven::test
