/*
 * Wraps OpenSSL elliptic-curve keys on P-256 and P-384 in SecKey handles, and imports, exports,
 * generates, signs and verifies with them. Raw bytes enter through makeKey, which settles curve
 * and length before importKey builds and checks the OpenSSL key; the handle then owns that key
 * until it is destroyed. Signing and verifying pass one gate, SecKeyIsAlgorithmSupported, which
 * ties private handles to signing and public ones to verifying. A generated pair is turned into
 * two items and, if it is to be kept, reaches ItemStore in a single add.
 */
#include "platform/security/SecKey.h"

#include "platform/security/ItemStore.h"
#include "platform/security/KeychainLocation.h"
#include "platform/security/SecKeyItems.h"

#include <cstring>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace platform::security {

namespace {

// These deleters let unique_ptr free the OpenSSL objects on early returns as well as at the normal
// end.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct MdFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BldFree {
    void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct BnFree {
    // Wipes the number before freeing it, because the numbers held this way are private scalars.
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

void setError(SecError* error, OSStatus status, std::string description)
{
    // Runs even when the caller passed no error object: OpenSSL queues errors per thread, and an
    // entry left behind could be taken for the cause of a later, unrelated failure.
    ERR_clear_error();
    if (error)
        *error = SecError{status, std::move(description)};
}

// Null marks an unsupported size. makeKey and SecKeyCreateRandomKey test for it before they go on,
// and importKey relies on its callers having a supported size.
const char* groupForBits(int bits)
{
    return bits == 256 ? "P-256" : bits == 384 ? "P-384" : nullptr;
}

size_t coordinateSize(int bits)
{
    // Rounds up to whole bytes: 256 bits give 263 / 8 = 32, and 384 bits give 391 / 8 = 48.
    return size_t(bits + 7) / 8;
}

// Imports an EC key from its uncompressed point (and scalar); checks that the point lies on the
// curve and, for a pair, that the scalar belongs to it.
Pkey importKey(int bits, std::span<const uint8_t> point, std::span<const uint8_t> scalar)
{
    std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
    // Declared out here, not in the block that fills it, because the builder only refers to the
    // number until OSSL_PARAM_BLD_to_param copies it; freeing it sooner would leave the builder
    // with a dangling pointer.
    std::unique_ptr<BIGNUM, BnFree> d;
    if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, groupForBits(bits), 0)
        || !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size())
        || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "uncompressed", 0))
        return nullptr;
    // An empty scalar means a public key. The same test further down chooses the selection given
    // to EVP_PKEY_fromdata and whether the pair check runs.
    if (!scalar.empty()) {
        d.reset(BN_bin2bn(scalar.data(), int(scalar.size()), nullptr));
        if (!d || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()))
            return nullptr;
    }
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1
        || EVP_PKEY_fromdata(ctx.get(), &raw, scalar.empty() ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEYPAIR, params.get()) != 1)
        return nullptr;
    Pkey key(raw);
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1)
        return nullptr;
    if (!scalar.empty() && EVP_PKEY_pairwise_check(check.get()) != 1)
        return nullptr;
    return key;
}

Bytes publicPoint(EVP_PKEY* key)
{
    // The longest point used here is the uncompressed P-384 one, 1 + 2 * 48 = 97 bytes, so the
    // buffer has room to spare. A failed read gives empty bytes, which representation passes on as
    // a failure.
    uint8_t buffer[160];
    size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, buffer, sizeof buffer, &length) != 1)
        return {};
    return Bytes(buffer, buffer + length);
}

// Null for an absent key, which the callers reject just like a wrong text.
const std::string* textOf(const Dictionary& d, const char* key)
{
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.asString();
}

}  // namespace

// Takes over the key, which the destructor frees, so callers pass release() and keep no owner of
// their own. The size is read from the key itself, not from what a caller asked for.
SecKey::SecKey(EVP_PKEY* key, KeyClass keyClass, bool extractable)
    : key_(key), keyClass_(keyClass), bits_(EVP_PKEY_get_bits(key)), extractable_(extractable)
{
}

SecKey::~SecKey()
{
    EVP_PKEY_free(key_);
}

// Writes the layout that makeKey reads: 0x04, x, y, and for a private key the scalar after them. A
// P-256 key gives 65 bytes for the public class and 65 + 32 = 97 for the private one. Empty bytes
// mean failure.
Bytes SecKey::representation() const
{
    Bytes out = publicPoint(key_);
    if (keyClass_ == KeyClass::privateKey && !out.empty()) {
        BIGNUM* raw = nullptr;
        if (EVP_PKEY_get_bn_param(key_, OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1)
            return {};
        // OpenSSL allocated this number because raw was null, so it has to be freed here.
        std::unique_ptr<BIGNUM, BnFree> d(raw);
        size_t size = coordinateSize(bits_);
        out.resize(out.size() + size);
        // Pads the scalar with leading zeros to the full coordinate size. Without that, a scalar
        // with a small top byte would come out shorter, and makeKey would refuse the data for its
        // length.
        if (BN_bn2binpad(d.get(), out.data() + out.size() - size, int(size)) != int(size))
            return {};
    }
    return out;
}

// Builds a handle from raw bytes. Zero bits means that the size is to be worked out from the
// length; any other size has to agree with the length.
SecKeyRef makeKey(std::span<const uint8_t> data, SecKey::KeyClass keyClass, int bits, bool extractable,
                  SecError* error)
{
    if (bits == 0) {
        // The length tells the curve: 65/97 bytes public, 97/145 private.
        size_t n = data.size();
        // The class has to be known first, because 97 bytes fit two keys: a public P-384 one (1 +
        // 48 + 48) and a private P-256 one (1 + 32 + 32 + 32).
        if (keyClass == SecKey::KeyClass::publicKey)
            bits = n == 65 ? 256 : n == 97 ? 384 : 0;
        else
            bits = n == 97 ? 256 : n == 145 ? 384 : 0;
    }
    // A length that matched no curve has left bits at 0, so it is reported here as an unsupported
    // size, not as undecodable data.
    if (!groupForBits(bits)) {
        setError(error, errSecUnsupportedKeySize, "The key size is not supported.");
        return nullptr;
    }
    size_t coordinate = coordinateSize(bits);
    size_t pointSize = 1 + 2 * coordinate;
    size_t expected = keyClass == SecKey::KeyClass::publicKey ? pointSize : pointSize + coordinate;
    // The length is compared first, so empty data never reaches data[0]. The byte 0x04 marks an
    // uncompressed point.
    if (data.size() != expected || data[0] != 0x04) {
        setError(error, errSecDecode, "The key data is not an uncompressed elliptic-curve key of the expected length.");
        return nullptr;
    }
    // For a public key nothing follows the point, so the second span is empty and importKey builds
    // a key without a scalar.
    Pkey key = importKey(bits, data.first(pointSize), data.subspan(pointSize));
    if (!key) {
        setError(error, errSecDecode, "The key data is not a valid elliptic-curve key: the point is not on the curve "
                                      "or the private key does not match it.");
        return nullptr;
    }
    // From here on the handle owns the OpenSSL key.
    return std::make_shared<SecKey>(key.release(), keyClass, extractable);
}

SecKeyRef SecKeyCreateWithData(std::span<const uint8_t> data, const Dictionary& attributes, SecError* error)
{
    const std::string* type = textOf(attributes, kSecAttrKeyType);
    const std::string* keyClass = textOf(attributes, kSecAttrKeyClass);
    if (!type || *type != kSecAttrKeyTypeECSECPrimeRandom || !keyClass
        || (*keyClass != kSecAttrKeyClassPublic && *keyClass != kSecAttrKeyClassPrivate)) {
        setError(error, errSecParam, "The key attributes are not valid.");
        return nullptr;
    }
    // Stays 0 when the attributes name no size, and makeKey then goes by the length. A named size
    // is binding: 384 with a 65-byte public key fails, because 97 bytes are expected.
    int bits = 0;
    if (auto it = attributes.find(kSecAttrKeySizeInBits); it != attributes.end()) {
        if (!it->second.asInt()) {
            setError(error, errSecParam, "The key attributes are not valid.");
            return nullptr;
        }
        bits = int(*it->second.asInt());
    }
    // Keys made from bytes the caller already holds are marked extractable.
    return makeKey(data, *keyClass == kSecAttrKeyClassPublic ? SecKey::KeyClass::publicKey : SecKey::KeyClass::privateKey,
                   bits, true, error);
}

SecKeyRef SecKeyCopyPublicKey(const SecKeyRef& key)
{
    if (!key)
        return nullptr;
    // A public handle is returned as it is, shared and with its own extractable flag.
    if (key->keyClass() == SecKey::KeyClass::publicKey)
        return key;
    // Only the point is taken out and imported again, so the new handle carries no private scalar.
    // If the point cannot be read, the import fails and the result is null.
    Bytes point = publicPoint(key->evp());
    Pkey pub = importKey(key->keySizeInBits(), point, {});
    return pub ? std::make_shared<SecKey>(pub.release(), SecKey::KeyClass::publicKey, true) : nullptr;
}

std::optional<Bytes> SecKeyCopyExternalRepresentation(const SecKeyRef& key, SecError* error)
{
    if (!key) {
        setError(error, errSecParam, "No key was given.");
        return std::nullopt;
    }
    // representation does not look at this flag, so the test has to stay ahead of that call.
    if (!key->extractable()) {
        setError(error, errSecParam, "The key is not extractable.");
        return std::nullopt;
    }
    Bytes out = key->representation();
    if (out.empty()) {
        setError(error, errSecInternalComponent, "The key could not be exported.");
        return std::nullopt;
    }
    return out;
}

std::optional<Dictionary> SecKeyCopyAttributes(const SecKeyRef& key)
{
    if (!key)
        return std::nullopt;
    return Dictionary{
        {kSecAttrKeyClass,
         key->keyClass() == SecKey::KeyClass::publicKey ? kSecAttrKeyClassPublic : kSecAttrKeyClassPrivate},
        {kSecAttrKeyType, kSecAttrKeyTypeECSECPrimeRandom},
        {kSecAttrKeySizeInBits, int64_t(key->keySizeInBits())},
        {kSecAttrIsExtractable, key->extractable()},
    };
}

bool SecKeyIsAlgorithmSupported(const SecKeyRef& key, SecKeyOperationType operation, SecKeyAlgorithm algorithm)
{
    // Algorithms are C strings and are compared by their text, so a caller's own copy of the name
    // works too. A null key or algorithm is simply unsupported.
    if (!key || !algorithm || std::strcmp(algorithm, kSecKeyAlgorithmECDSASignatureMessageX962SHA256) != 0)
        return false;
    // A private handle does not verify, although it contains the point; callers get the public one
    // from SecKeyCopyPublicKey first.
    return operation == SecKeyOperationType::sign ? key->keyClass() == SecKey::KeyClass::privateKey
                                                  : key->keyClass() == SecKey::KeyClass::publicKey;
}

std::optional<Bytes> SecKeyCreateSignature(const SecKeyRef& key, SecKeyAlgorithm algorithm,
                                           std::span<const uint8_t> data, SecError* error)
{
    // This also turns away a null key, so key->evp() below needs no test of its own.
    if (!SecKeyIsAlgorithmSupported(key, SecKeyOperationType::sign, algorithm)) {
        setError(error, errSecParam, "The algorithm is not supported by the key for signing.");
        return std::nullopt;
    }
    std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
    size_t length = 0;
    // The call without an output buffer signs nothing; it only reports the greatest length a
    // signature can have.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key->evp()) != 1
        || EVP_DigestSign(ctx.get(), nullptr, &length, data.data(), data.size()) != 1) {
        setError(error, errSecInternalComponent, "EC signing failed.");
        return std::nullopt;
    }
    Bytes signature(length);
    if (EVP_DigestSign(ctx.get(), signature.data(), &length, data.data(), data.size()) != 1) {
        setError(error, errSecInternalComponent, "EC signing failed.");
        return std::nullopt;
    }
    // An ECDSA signature in DER form varies in length, as its two numbers are stored without
    // padding. For P-256 the buffer starts at the maximum of 72 bytes, while the signature is
    // often 70 or 71, so the unused tail is cut off.
    signature.resize(length);
    return signature;
}

bool SecKeyVerifySignature(const SecKeyRef& key, SecKeyAlgorithm algorithm, std::span<const uint8_t> data,
                           std::span<const uint8_t> signature, SecError* error)
{
    if (!SecKeyIsAlgorithmSupported(key, SecKeyOperationType::verify, algorithm)) {
        setError(error, errSecParam, "The algorithm is not supported by the key for verifying.");
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key->evp()) != 1) {
        setError(error, errSecInternalComponent, "EC signature verification could not start.");
        return false;
    }
    // Only 1 means a match. A wrong signature and one that cannot be parsed both end here with the
    // same status.
    if (EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) != 1) {
        setError(error, errSecVerifyFailed, "EC signature verification failed: the signature does not match.");
        return false;
    }
    return true;
}

// Generates a pair, prepares an item for each half, stores them if asked to, and returns the
// private handle; the public one can be had from it through SecKeyCopyPublicKey.
SecKeyRef SecKeyCreateRandomKey(const Dictionary& parameters, SecError* error)
{
    const std::string* type = textOf(parameters, kSecAttrKeyType);
    auto sizeIt = parameters.find(kSecAttrKeySizeInBits);
    // A missing size or one that is not an integer becomes 0, which groupForBits refuses below.
    int bits = sizeIt != parameters.end() && sizeIt->second.asInt() ? int(*sizeIt->second.asInt()) : 0;
    if (!type || *type != kSecAttrKeyTypeECSECPrimeRandom || !groupForBits(bits)) {
        setError(error, errSecParam, "The key type or size is not supported.");
        return nullptr;
    }
    Pkey generated(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", groupForBits(bits)));
    if (!generated) {
        setError(error, errSecInternalComponent, "The key pair could not be generated.");
        return nullptr;
    }
    auto privateKey = std::make_shared<SecKey>(generated.release(), SecKey::KeyClass::privateKey, true);
    auto publicKey = SecKeyCopyPublicKey(privateKey);
    if (!publicKey) {
        setError(error, errSecInternalComponent, "The key pair could not be generated.");
        return nullptr;
    }
    std::vector<StoredItem> items;
    bool permanent = false;
    // Each half gets its own attributes: the shared ones first, then those nested under its own
    // key, which win. With label "a" at the top and "b" under kSecPrivateKeyAttrs, the private
    // item gets "b" and the public one "a".
    for (auto [key, nested] : {std::pair{SecKeyRef(privateKey), kSecPrivateKeyAttrs},
                               std::pair{SecKeyRef(publicKey), kSecPublicKeyAttrs}}) {
        Dictionary merged;
        // The nested dictionaries are not attributes of an item, and type and size have already
        // been used to generate the pair.
        for (const auto& [name, value] : parameters)
            if (name != kSecPrivateKeyAttrs && name != kSecPublicKeyAttrs && name != kSecAttrKeyType
                && name != kSecAttrKeySizeInBits)
                merged[name] = value;
        if (auto it = parameters.find(nested); it != parameters.end()) {
            if (!it->second.asDictionary()) {
                setError(error, errSecParam, "The key attributes are not valid.");
                return nullptr;
            }
            for (const auto& [name, value] : *it->second.asDictionary())
                merged[name] = value;
        }
        // Both items are prepared before anything is stored, so bad attributes for the second half
        // leave no trace of the first.
        auto half = keyItemFromAttributes(key, merged);
        if (!half) {
            setError(error, half.error(), "The key attributes are not valid.");
            return nullptr;
        }
        // One flag serves the pair: if either half is to be kept, both items go to the store.
        permanent = permanent || half->second;
        items.push_back(std::move(half->first));
    }
    if (permanent) {
        // A single call for both, since the store adds all items or none. If it fails, the caller
        // gets no key, not even an unsaved one.
        if (OSStatus status = ItemStore::add(items); status != errSecSuccess) {
            setError(error, status, SecCopyErrorMessageString(status).value_or("The key pair could not be stored."));
            return nullptr;
        }
    }
    return privateKey;
}

}  // namespace platform::security
