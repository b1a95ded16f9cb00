/*
 * Builds P-256 key holders and exports their public half. Raw key bytes and base64 coordinates
 * both go through importKey, while a label leads to a keychain search that creates a permanent
 * pair when nothing is found. A platform call that fails is turned into a CryptoError on the spot,
 * so a holder is returned only after its key handles were obtained.
 */
#include "security/CryptoECDSA.h"

#include "platform/oslog/Immortal.h"
#include "security/Base64.h"

namespace quiven {

namespace sec = platform::security;

namespace {

sec::Dictionary keyAttributes(const char* keyClass)
{
    return {{sec::kSecAttrKeyType, sec::kSecAttrKeyTypeECSECPrimeRandom},
            {sec::kSecAttrKeyClass, keyClass},
            {sec::kSecAttrKeySizeInBits, int64_t(256)}};
}

// The platform validates the bytes, with keyClass telling it which external form to expect. Its
// error text becomes the detail of the CryptoError.
std::expected<sec::SecKeyRef, CryptoError> importKey(std::span<const uint8_t> data, const char* keyClass)
{
    sec::SecError error;
    sec::SecKeyRef key = sec::SecKeyCreateWithData(data, keyAttributes(keyClass), &error);
    if (!key)
        return std::unexpected(CryptoError::secInternalError(error.description));
    return key;
}

// Joins both parts as plain bytes without a terminator: "login" and ":private" give the 13 bytes
// of "login:private". Search and creation must build the tag the same way, or a stored key would
// not be found again.
sec::Bytes tagOf(std::string_view label, std::string_view suffix)
{
    sec::Bytes tag(label.begin(), label.end());
    tag.insert(tag.end(), suffix.begin(), suffix.end());
    return tag;
}

// The fixed part of the key search.
const sec::Dictionary& privateKeySearch()
{
    static const platform::oslog::Immortal<sec::Dictionary> query(sec::Dictionary{
        {sec::kSecClass, sec::kSecClassKey},
        {sec::kSecAttrKeyType, sec::kSecAttrKeyTypeECSECPrimeRandom},
        {sec::kSecAttrKeyClass, sec::kSecAttrKeyClassPrivate},
        {sec::kSecReturnRef, true},
    });
    return *query;
}

}  // namespace

std::expected<Crypto::ECDSA, CryptoError> Crypto::ECDSA::withKeys(std::span<const uint8_t> pubKey,
                                                                 std::optional<std::span<const uint8_t>> privKey,
                                                                 Hash hash, Curve curve, sec::SecKeyAlgorithm algo)
{
    auto pub = importKey(pubKey, sec::kSecAttrKeyClassPublic);
    if (!pub)
        return std::unexpected(pub.error());
    ECDSA holder;
    holder.publicKey = *pub;
    holder.hash = hash;
    holder.curve = curve;
    holder.signingAlgo = algo;
    // Without private bytes the private handle stays empty. Private bytes that fail to import fail
    // the whole call, even though the public key was accepted.
    if (privKey) {
        auto priv = importKey(*privKey, sec::kSecAttrKeyClassPrivate);
        if (!priv)
            return std::unexpected(priv.error());
        holder.privateKey = *priv;
    }
    return holder;
}

std::expected<Crypto::ECDSA, CryptoError> Crypto::ECDSA::withCoordinates(std::string_view x, std::string_view y)
{
    auto xBytes = base64Decode(x);
    auto yBytes = base64Decode(y);
    if (!xBytes || !yBytes)
        return std::unexpected(CryptoError::secInternalError("the key coordinates are not base64 text"));
    // An uncompressed point is the byte 0x04, then X, then Y: 1 + 32 + 32 = 65 bytes for P-256.
    // The decoded lengths are not checked here; a wrong total is left for the import to reject.
    sec::Bytes point{0x04};
    point.insert(point.end(), xBytes->begin(), xBytes->end());
    point.insert(point.end(), yBytes->begin(), yBytes->end());
    auto pub = importKey(point, sec::kSecAttrKeyClassPublic);
    if (!pub)
        return std::unexpected(pub.error());
    // Hash, curve and algorithm keep the defaults declared in the class.
    ECDSA holder;
    holder.publicKey = *pub;
    return holder;
}

std::expected<Crypto::ECDSA, CryptoError> Crypto::ECDSA::withLabel(std::string_view label, Hash hash, Curve curve,
                                                                  sec::SecKeyAlgorithm algo)
{
    // A copy, so the tag added next does not end up in the shared static dictionary.
    sec::Dictionary query = privateKeySearch();
    query[sec::kSecAttrApplicationTag] = tagOf(label, ":private");
    sec::Value found;
    sec::OSStatus status = sec::SecItemCopyMatching(query, &found);
    sec::SecKeyRef privateKey;
    if (status == sec::errSecSuccess) {
        privateKey = found.asKey();
        if (!privateKey)
            return std::unexpected(CryptoError::secInternalError("the stored key could not be read"));
    } else if (status == sec::errSecItemNotFound) {
        // kSecAttrIsPermanent stores the new pair, and its private tag equals the one searched for
        // above, so the next call with this label finds this key instead of making another.
        sec::Dictionary parameters{
            {sec::kSecAttrKeyType, sec::kSecAttrKeyTypeECSECPrimeRandom},
            {sec::kSecAttrKeySizeInBits, int64_t(256)},
            {sec::kSecAttrLabel, std::string(label)},
            {sec::kSecAttrIsPermanent, true},
            {sec::kSecAttrIsExtractable, true},
            {sec::kSecPrivateKeyAttrs, sec::Dictionary{{sec::kSecAttrApplicationTag, tagOf(label, ":private")}}},
            {sec::kSecPublicKeyAttrs, sec::Dictionary{{sec::kSecAttrApplicationTag, tagOf(label, ":public")}}},
        };
        sec::SecError error;
        privateKey = sec::SecKeyCreateRandomKey(parameters, &error);
        if (!privateKey)
            return std::unexpected(CryptoError::secInternalError(error.description));
    } else {
        return std::unexpected(CryptoError::secInternalError(sec::SecCopyErrorMessageString(status)));
    }
    // Found or new, the public half is derived from the private key, so the two belong together
    // and the ":public" tag is never searched for.
    sec::SecKeyRef publicKey = sec::SecKeyCopyPublicKey(privateKey);
    if (!publicKey)
        return std::unexpected(CryptoError::missingPublicKey());
    ECDSA holder;
    holder.privateKey = privateKey;
    holder.publicKey = publicKey;
    holder.hash = hash;
    holder.curve = curve;
    holder.signingAlgo = algo;
    return holder;
}

std::expected<std::vector<uint8_t>, CryptoError> Crypto::ECDSA::exportPublicKey() const
{
    if (!publicKey)
        return std::unexpected(CryptoError::missingPublicKey());
    sec::SecError error;
    // For an elliptic-curve public key this gives the 0x04, X, Y layout, the form withKeys takes
    // as pubKey.
    auto data = sec::SecKeyCopyExternalRepresentation(publicKey, &error);
    if (!data)
        return std::unexpected(CryptoError::secInternalError(error.description));
    return *data;
}

}  // namespace quiven
