/*
 * Checks passkeys, organisation keys and signed claims for the project and security handlers on
 * top of OpenSSL. Text decoding comes first: base64urlDecode and uuidBytes turn request text into
 * bytes and return nullopt for malformed input. publicKey then builds a checked key from X and Y,
 * and both p256IsPoint and p256Verify go through it, so the two agree on what counts as a valid
 * key. No state is kept between calls.
 */
#include "sim/commands/P256.h"

#include "maker/hexdigit/hexdigit.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/sha.h>

#include <cstdio>
#include <memory>

namespace sim {

namespace {

// The plain base64 characters '+' and '/' give -1, as does '=' in the middle of a text.
int b64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '-')
        return 62;
    if (c == '_')
        return 63;
    return -1;
}

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Pkey publicKey(std::span<const uint8_t> x, std::span<const uint8_t> y)
{
    if (x.size() != 32 || y.size() != 32)
        return nullptr;
    // Uncompressed point form: the tag 0x04, then X at offset 1 and Y at offset 33, 65 bytes in
    // total.
    uint8_t point[65];
    point[0] = 0x04;
    std::copy(x.begin(), x.end(), point + 1);
    std::copy(y.begin(), y.end(), point + 33);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* ctx = nullptr;
    EVP_PKEY* key = nullptr;
    // The chain stops at the first failing step and leaves key null. The frees below accept null,
    // so one cleanup path serves success and failure.
    if (bld && OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) &&
        OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point) &&
        (params = OSSL_PARAM_BLD_to_param(bld)) && (ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr)) &&
        EVP_PKEY_fromdata_init(ctx) == 1)
        EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    Pkey out(key);
    if (out) {
        EVP_PKEY_CTX* check = EVP_PKEY_CTX_new(out.get(), nullptr);
        bool ok = check && EVP_PKEY_public_check(check) == 1;
        EVP_PKEY_CTX_free(check);
        if (!ok)
            out.reset();
    }
    return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> base64urlDecode(std::string_view text)
{
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // One character left over carries only 6 bits, too few for a byte, so a length such as 5 is
    // refused.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = b64Value(c);
        if (v < 0)
            return std::nullopt;
        // "QUI" (16, 20, 8) yields 0x41 after two characters and 0x42 after the third; the 2 bits
        // left over are dropped. Older bits stay in acc, but the cast keeps just the low 8.
        acc = acc << 6 | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    return out;
}

std::string sha256Hex(std::span<const uint8_t> data)
{
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(data.data(), data.size(), digest);
    std::string out;
    char b[3];
    for (uint8_t v : digest) {
        std::snprintf(b, sizeof b, "%02x", v);
        out += b;
    }
    return out;
}

bool p256IsPoint(std::span<const uint8_t> x, std::span<const uint8_t> y) { return publicKey(x, y) != nullptr; }

bool p256Verify(std::span<const uint8_t> x, std::span<const uint8_t> y, std::span<const uint8_t> message,
                std::span<const uint8_t> signature)
{
    Pkey key = publicKey(x, y);
    if (!key || signature.size() != 64)
        return false;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
    BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds. Here they must be freed
    // separately; afterwards, freeing sig frees them too.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig, r, s) != 1) {
        BN_free(r);
        BN_free(s);
        ECDSA_SIG_free(sig);
        return false;
    }
    unsigned char* der = nullptr;
    // The EVP verifier expects a DER signature, not raw r || s. With der null, OpenSSL allocates
    // the buffer, hence the OPENSSL_free below.
    int derLen = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    bool ok = false;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    if (derLen > 0 && md && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key.get()) == 1)
        ok = EVP_DigestVerify(md, der, static_cast<size_t>(derLen), message.data(), message.size()) == 1;
    EVP_MD_CTX_free(md);
    OPENSSL_free(der);
    return ok;
}

std::optional<std::vector<uint8_t>> uuidBytes(const std::string& text)
{
    static const int groups[] = {4, 2, 2, 2, 6};
    std::vector<uint8_t> out;
    size_t pos = 0;
    for (int g = 0; g < 5; ++g) {
        if (g > 0 && (pos >= text.size() || text[pos++] != '-'))
            return std::nullopt;
        for (int i = 0; i < groups[g]; ++i) {
            // Guards both reads of text[pos++] below. A full text is 36 characters: 32 digits and
            // 4 dashes.
            if (pos + 2 > text.size())
                return std::nullopt;
            unsigned v = 0;
            for (int k = 0; k < 2; ++k) {
                int d = hex_digit(text[pos++]);
                if (d < 0)
                    return std::nullopt;
                v = v << 4 | static_cast<unsigned>(d);
            }
            out.push_back(static_cast<uint8_t>(v));
        }
    }
    // Refuses trailing characters after the sixteenth byte.
    if (pos != text.size())
        return std::nullopt;
    return out;
}

}  // namespace sim
