/*
 * Makes or reloads a P-256 key pair, publishes its public half and signs with its private half.
 * Both factories fill the key first and then split its public point into coordinates, so an object
 * they hand out has x and y ready for the JWK. Token signing builds the text to sign and leaves
 * hashing and signing to the byte signer.
 */
#include "sim/cloud/EsKey.h"

#include "sim/cloud/Base64Url.h"
#include "sim/model/Hex.h"

#include <openssl/sha.h>

#include <array>

namespace sim::cloud {

bool EsKey::describe()
{
    auto point = hexBytes(key_.publicHex);  // 04 || X || Y
    // An uncompressed point is 1 + 32 + 32 = 65 bytes: X is bytes 1 to 32, Y is bytes 33 to 64.
    // Another length is refused before the slices below could run past the end.
    if (point.size() != 65)
        return false;
    x_.assign(point.begin() + 1, point.begin() + 33);
    y_.assign(point.begin() + 33, point.end());
    return true;
}

std::optional<EsKey> EsKey::generate(std::string kid, std::string kguid)
{
    EsKey k;
    // The order matters: describe() reads the public half that generate() has just filled in.
    if (!k.key_.generate() || !k.describe())
        return std::nullopt;
    k.kid_ = std::move(kid);
    k.kguid_ = std::move(kguid);
    return k;
}

std::optional<EsKey> EsKey::restore(std::string kid, const std::string& privateHex)
{
    EsKey k;
    if (!k.key_.load(privateHex) || !k.describe())
        return std::nullopt;
    // kguid_ stays empty for a restored key, so its JWK carries no "kguid".
    k.kid_ = std::move(kid);
    return k;
}

std::string EsKey::x() const { return base64url(x_); }
std::string EsKey::y() const { return base64url(y_); }

nlohmann::json EsKey::jwk() const
{
    nlohmann::json j = {{"kty", "EC"}, {"use", "sig"}, {"crv", "P-256"}, {"x", x()}, {"y", y()}, {"kid", kid_}};
    if (!kguid_.empty())
        j["kguid"] = kguid_;
    return j;
}

std::optional<std::string> EsKey::sign(nlohmann::json header, const nlohmann::json& claims) const
{
    // The header is a copy, so the caller's stays as it was; an "alg" or "kid" already in it is
    // overwritten.
    header["alg"] = "ES256";
    header["kid"] = kid_;
    // The signature covers exactly this text, so the same string is returned in front of it
    // instead of being serialised again.
    std::string input = base64url(header.dump()) + "." + base64url(claims.dump());
    auto sig = signBytes({reinterpret_cast<const uint8_t*>(input.data()), input.size()});
    if (!sig)
        return std::nullopt;
    return input + "." + *sig;
}

std::optional<std::string> EsKey::signBytes(std::span<const uint8_t> bytes) const
{
    std::array<uint8_t, SHA256_DIGEST_LENGTH> digest{};
    SHA256(bytes.data(), bytes.size(), digest.data());
    auto sig = key_.signDigest(digest);
    if (!sig)
        return std::nullopt;
    return base64url(*sig);
}

}  // namespace sim::cloud
