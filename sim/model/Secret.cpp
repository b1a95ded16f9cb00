/*
 * Turns a password into a random salt and a derived hash, and later checks a candidate against
 * them. Both are kept as hexadecimal text; the check repeats the derivation with the stored salt
 * and compares the results.
 */
#include "sim/model/Secret.h"

#include "sim/model/Hex.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>

namespace sim {

namespace {

constexpr int kIterations = 20000;

std::string derive(const std::string& password, const std::string& salt)
{
    std::array<unsigned char, 32> key{};
    // The salt goes in as its hexadecimal text, not as raw bytes, so set and matches must both
    // pass the text form.
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), kIterations,
                      EVP_sha256(), static_cast<int>(key.size()), key.data());
    std::string out = hexText(key.data(), key.size());
    OPENSSL_cleanse(key.data(), key.size());
    return out;
}

}  // namespace

void Secret::set(const std::string& password)
{
    if (password.empty()) {
        salt.clear();
        hash.clear();
        return;
    }
    std::array<unsigned char, 16> raw{};
    RAND_bytes(raw.data(), static_cast<int>(raw.size()));
    salt = hexText(raw.data(), raw.size());
    hash = derive(password, salt);
}

bool Secret::matches(const std::string& password) const
{
    if (!isSet())
        return false;
    std::string got = derive(password, salt);
    // Sizes are compared first because CRYPTO_memcmp reads got.size() bytes from both sides.
    bool same = got.size() == hash.size() && CRYPTO_memcmp(got.data(), hash.data(), got.size()) == 0;
    return same;
}

void wipe(std::string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace sim
