/*
 * Computes SHA-256 digests, and signs and verifies with ECDSA through the platform's key handles.
 * Both signature operations first put the key through the same checks. They then cross between the
 * raw signatures that callers hold and the DER form that the key functions use: signing converts
 * after the platform call, verifying before it. No state is kept between calls.
 */
#include "security/Crypto.h"

#include "security/EcdsaSignature.h"

#include <fmt/format.h>
#include <openssl/sha.h>

namespace quiven {

namespace sec = platform::security;

uint32_t Crypto::keySize(Curve)
{
    return 256;
}

size_t Crypto::digestSize(Hash)
{
    return SHA256_DIGEST_LENGTH;
}

std::vector<uint8_t> Crypto::Digest::compute(std::span<const uint8_t> data) const
{
    std::vector<uint8_t> digest(SHA256_DIGEST_LENGTH, 0);
    SHA256(data.data(), data.size(), digest.data());
    return digest;
}

std::expected<std::string, CryptoError> Crypto::hashStr(std::span<const uint8_t> buffer, Hash hash)
{
    std::string out;
    out.reserve(64);
    // Two digits per byte with the leading zero kept (0x0a gives "0a"), so 32 bytes give exactly
    // 64 characters.
    for (uint8_t byte : Digest(hash).compute(buffer))
        out += fmt::format("{:02x}", byte);
    return out;
}

namespace {

// The checks shared by signing and verifying: a key with readable attributes of 256 bits that
// supports the algorithm for the operation.
std::optional<CryptoError> checkKey(const sec::SecKeyRef& key, sec::SecKeyOperationType operation,
                                    sec::SecKeyAlgorithm algorithm, CryptoError missing)
{
    // The caller chooses this error, because only it knows whether a private or a public key is
    // wanted. Unreadable attributes are reported the same way.
    if (!key)
        return missing;
    auto attributes = sec::SecKeyCopyAttributes(key);
    if (!attributes)
        return missing;
    auto size = attributes->find(sec::kSecAttrKeySizeInBits);
    // A size that is absent or not an integer is refused like a wrong one; the order of the tests
    // keeps both dereferences valid.
    if (size == attributes->end() || !size->second.asInt() || *size->second.asInt() != 256)
        return CryptoError::keyLengthNotSupported();
    if (!sec::SecKeyIsAlgorithmSupported(key, operation, algorithm))
        return CryptoError::algoNotSupported();
    return std::nullopt;
}

}  // namespace

std::expected<std::vector<uint8_t>, CryptoError> Crypto::createSignature(const sec::SecKeyRef& privateKey,
                                                                        std::span<const uint8_t> msg,
                                                                        sec::SecKeyAlgorithm signingAlgo)
{
    if (auto failure = checkKey(privateKey, sec::SecKeyOperationType::sign, signingAlgo, CryptoError::missingPrivateKey()))
        return std::unexpected(*failure);
    sec::SecError error;
    auto der = sec::SecKeyCreateSignature(privateKey, signingAlgo, msg, &error);
    if (!der)
        return std::unexpected(CryptoError::secInternalError(error.description));
    // A failed conversion reaches the caller with its own error.
    return EcdsaSignature::derToRaw(*der);
}

std::expected<bool, CryptoError> Crypto::verifySignature(const sec::SecKeyRef& publicKey, std::span<const uint8_t> msg,
                                                         std::span<const uint8_t> signature,
                                                         sec::SecKeyAlgorithm algorithm)
{
    if (auto failure = checkKey(publicKey, sec::SecKeyOperationType::verify, algorithm, CryptoError::missingPublicKey()))
        return std::unexpected(*failure);
    auto der = EcdsaSignature::rawToDer(signature);
    // A signature that does not convert ends here, before the key is used.
    if (!der)
        return std::unexpected(der.error());
    sec::SecError error;
    // A mismatch arrives as an error, so callers must test whether the result holds a value. An
    // empty description is passed on as no text.
    if (!sec::SecKeyVerifySignature(publicKey, algorithm, msg, *der, &error))
        return std::unexpected(CryptoError::secInternalError(
            error.description.empty() ? std::nullopt : std::optional<std::string>(error.description)));
    return true;
}

}  // namespace quiven
