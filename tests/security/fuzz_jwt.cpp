// Decoding any text as a token, with and without signature verification, fails cleanly or
// gives a token whose claims can be written again.
#include "security/Encoding.h"
#include "security/JWT.h"

#include <cstdint>
#include <string_view>

namespace {

const std::optional<quiven::Crypto::ECDSA>& verifier()
{
    // The curve's base point: a valid public key that never signs anything.
    static const std::optional<quiven::Crypto::ECDSA> key = [] {
        auto x = *quiven::Encoding::hexStringToBytes("6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296");
        auto y = *quiven::Encoding::hexStringToBytes("4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
        std::vector<uint8_t> point{0x04};
        point.insert(point.end(), x.begin(), x.end());
        point.insert(point.end(), y.begin(), y.end());
        auto holder = quiven::Crypto::ECDSA::withKeys(point, std::nullopt, quiven::Crypto::Hash::sha256,
                                                      quiven::Crypto::Curve::p256,
                                                      platform::security::kSecKeyAlgorithmECDSASignatureMessageX962SHA256);
        return holder ? std::optional(*holder) : std::nullopt;
    }();
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto token = quiven::JWT::decode(text, std::nullopt, false)) {
        (void)token->claims.encode();
        (void)token->validateClaims();
    }
    (void)quiven::JWT::decode(text, verifier(), true);
    return 0;
}
