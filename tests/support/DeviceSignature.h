// Whether a compact token carries an ES256 signature of its first two segments that verifies
// under the public key the stand-in lists for the device ("publicKey" of its `state`).
#pragma once

#include "security/Base64.h"
#include "security/CryptoECDSA.h"
#include "security/Encoding.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace quiven::test {

inline ::testing::AssertionResult signedByDevice(const std::string& token, const nlohmann::json& state,
                                                 const std::string& fguid)
{
    const auto first = token.find('.');
    // Without a first dot this stays npos, so the single check below covers both missing dots.
    const auto second = first == std::string::npos ? first : token.find('.', first + 1);
    if (second == std::string::npos)
        return ::testing::AssertionFailure() << "not three segments: " << token;
    // The signed text keeps the dot between the first two segments and drops the second one:
    // "aa.bb.cc" gives "aa.bb" as input and "cc" as signature.
    const std::string input = token.substr(0, second);
    auto signature = base64Decode(Encoding::b64urlToBase64(token.substr(second + 1)));
    if (!signature)
        return ::testing::AssertionFailure() << "signature not base64url";
    std::string publicKey;
    // The state must contain "devices", because operator[] on a const object cannot add a missing
    // key. An unlisted device and one without a key both leave publicKey empty.
    for (const auto& d : state["devices"])
        if (d.value("fguid", "") == fguid)
            publicKey = d.value("publicKey", "");
    auto point = Encoding::hexStringToBytes(publicKey);
    if (!point)
        return ::testing::AssertionFailure() << "no public key listed for " << fguid;
    // Only the public point is given, with no private key, as nothing is signed here.
    auto key = Crypto::ECDSA::withKeys(*point, std::nullopt, Crypto::Hash::sha256, Crypto::Curve::p256,
                                       platform::security::kSecKeyAlgorithmECDSASignatureMessageX962SHA256);
    if (!key)
        return ::testing::AssertionFailure() << "the listed key does not load";
    auto verified = Crypto::verifySignature(
        key->publicKey, {reinterpret_cast<const uint8_t*>(input.data()), input.size()}, *signature, key->signingAlgo);
    // The first test catches a check that could not be carried out, the second a signature that
    // does not match; both end in the same failure.
    if (!verified || !*verified)
        return ::testing::AssertionFailure() << "the signature does not verify";
    return ::testing::AssertionSuccess();
}

}  // namespace quiven::test
