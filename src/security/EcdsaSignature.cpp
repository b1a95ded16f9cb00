/*
 * Converts signatures through OpenSSL's ECDSA_SIG, which leaves reading and writing DER to the
 * library. derToRaw parses, encodes the result again to insist on the one valid encoding, then
 * pads both numbers to a fixed width; rawToDer splits its input in the middle and writes it with
 * the same encode.
 */
#include "security/EcdsaSignature.h"

#include <memory>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>

namespace quiven {

namespace {

constexpr int kCoordinate = 32;

struct SigFree {
    void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};
using Sig = std::unique_ptr<ECDSA_SIG, SigFree>;

// The first call only measures. The second writes and advances the pointer it is given, hence the
// separate p. An empty result means failure.
std::vector<uint8_t> encode(const ECDSA_SIG* sig)
{
    int length = i2d_ECDSA_SIG(sig, nullptr);
    if (length <= 0)
        return {};
    std::vector<uint8_t> out(size_t(length), 0);
    uint8_t* p = out.data();
    i2d_ECDSA_SIG(sig, &p);
    return out;
}

}  // namespace

std::expected<std::vector<uint8_t>, CryptoError> EcdsaSignature::derToRaw(std::span<const uint8_t> der)
{
    const uint8_t* p = der.data();
    Sig sig(d2i_ECDSA_SIG(nullptr, &p, long(der.size())));
    // Exactly one structure, in its one valid encoding.
    if (!sig || p != der.data() + der.size() || encode(sig.get()) != std::vector<uint8_t>(der.begin(), der.end()))
        return std::unexpected(CryptoError::invalidDerSig());
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    // r and s stay owned by sig and must not be freed here.
    ECDSA_SIG_get0(sig.get(), &r, &s);
    if (BN_is_negative(r) || BN_is_negative(s) || BN_num_bytes(r) > kCoordinate || BN_num_bytes(s) > kCoordinate)
        return std::unexpected(CryptoError::invalidRSLength());
    // Left padding keeps s at offset 32: an r of 31 bytes is written as one zero byte and then its
    // 31 bytes.
    std::vector<uint8_t> raw(2 * kCoordinate);
    BN_bn2binpad(r, raw.data(), kCoordinate);
    BN_bn2binpad(s, raw.data() + kCoordinate, kCoordinate);
    return raw;
}

std::expected<std::vector<uint8_t>, CryptoError> EcdsaSignature::rawToDer(std::span<const uint8_t> raw)
{
    if (raw.size() != 2 * kCoordinate)
        return std::unexpected(CryptoError::invalidSigLength());
    BIGNUM* r = BN_bin2bn(raw.data(), kCoordinate, nullptr);
    BIGNUM* s = BN_bin2bn(raw.data() + kCoordinate, kCoordinate, nullptr);
    Sig sig(ECDSA_SIG_new());
    // ECDSA_SIG_set0 takes ownership of both numbers only on success, so this branch frees them;
    // BN_free accepts null.
    if (!r || !s || !sig || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return std::unexpected(CryptoError::secInternalError("signature conversion failed"));
    }
    std::vector<uint8_t> der = encode(sig.get());
    if (der.empty())
        return std::unexpected(CryptoError::secInternalError("signature conversion failed"));
    return der;
}

}  // namespace quiven
