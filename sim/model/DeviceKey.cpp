/*
 * Makes, restores and uses a P-256 key that is kept as hexadecimal text between calls. generate()
 * and load() each obtain an OpenSSL key and pass it through the same step that writes the two
 * texts, so their form does not depend on where the key came from. signDigest() needs only the
 * private text and rebuilds the OpenSSL key from it for each signature.
 */
#include "sim/model/DeviceKey.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <memory>

// The low-level EC calls are deprecated in OpenSSL 3 but remain the plain way to hold a raw
// scalar; the stand-in needs nothing more.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace sim {

namespace {

struct Free {
    void operator()(EC_KEY* k) const { EC_KEY_free(k); }
    // The number may be the private scalar, so its memory is wiped before it is released.
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
    void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
    void operator()(char* t) const { OPENSSL_free(t); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

// Gives big-endian lower-case digits of a fixed width: the value 1 in 32 bytes is 63 zeros and a
// 1. A number too large for the width gives an empty text. The buffer limits `bytes` to 65.
std::string toHex(const BIGNUM* b, int bytes)
{
    std::string out(static_cast<size_t>(bytes) * 2, '0');
    std::array<unsigned char, 65> raw{};
    if (BN_bn2binpad(b, raw.data(), bytes) != bytes)
        return {};
    static const char* digits = "0123456789abcdef";
    for (int i = 0; i < bytes; ++i) {
        out[static_cast<size_t>(i) * 2] = digits[raw[static_cast<size_t>(i)] >> 4];
        out[static_cast<size_t>(i) * 2 + 1] = digits[raw[static_cast<size_t>(i)] & 15];
    }
    return out;
}

bool describe(const EC_KEY* key, DeviceKey& out)
{
    const BIGNUM* priv = EC_KEY_get0_private_key(key);
    const EC_POINT* pub = EC_KEY_get0_public_key(key);
    if (!priv || !pub)
        return false;
    Owned<char> pubHex(EC_POINT_point2hex(EC_KEY_get0_group(key), pub, POINT_CONVERSION_UNCOMPRESSED, nullptr));
    if (!pubHex)
        return false;
    out.privateHex = toHex(priv, 32);
    out.publicHex = pubHex.get();
    // OpenSSL writes upper-case digits here; lowering them matches the form toHex() gives.
    for (auto& c : out.publicHex)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return !out.privateHex.empty();
}

Owned<EC_KEY> keyFrom(const std::string& privateHex)
{
    Owned<EC_KEY> key(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1));
    BIGNUM* raw = nullptr;
    if (!key || privateHex.size() != 64 || BN_hex2bn(&raw, privateHex.c_str()) != 64)
        return nullptr;
    Owned<BIGNUM> priv(raw);
    const EC_GROUP* group = EC_KEY_get0_group(key.get());
    Owned<EC_POINT> pub(EC_POINT_new(group));
    // The public point is the scalar times the curve's generator. Zero is refused here, and the
    // key check refuses a scalar that is not below the group's order.
    if (BN_is_zero(priv.get()) || !pub || !EC_POINT_mul(group, pub.get(), priv.get(), nullptr, nullptr, nullptr) ||
        !EC_KEY_set_private_key(key.get(), priv.get()) || !EC_KEY_set_public_key(key.get(), pub.get()) ||
        EC_KEY_check_key(key.get()) != 1)
        return nullptr;
    return key;
}

}  // namespace

bool DeviceKey::generate()
{
    Owned<EC_KEY> key(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1));
    return key && EC_KEY_generate_key(key.get()) == 1 && describe(key.get(), *this);
}

bool DeviceKey::load(const std::string& privateScalarHex)
{
    Owned<EC_KEY> key = keyFrom(privateScalarHex);
    return key && describe(key.get(), *this);
}

std::optional<std::array<uint8_t, 64>> DeviceKey::signDigest(std::span<const uint8_t, 32> digest) const
{
    // A key not yet made has an empty text, which fails the length test in keyFrom(), so signing
    // gives nullopt.
    Owned<EC_KEY> key = keyFrom(privateHex);
    if (!key)
        return std::nullopt;
    Owned<ECDSA_SIG> sig(ECDSA_do_sign(digest.data(), static_cast<int>(digest.size()), key.get()));
    if (!sig)
        return std::nullopt;
    std::array<uint8_t, 64> out{};
    // Padding keeps each half at 32 bytes, so s starts at byte 32 even when r has leading zero
    // bytes.
    if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out.data(), 32) != 32 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out.data() + 32, 32) != 32)
        return std::nullopt;
    return out;
}

}  // namespace sim

#pragma GCC diagnostic pop
