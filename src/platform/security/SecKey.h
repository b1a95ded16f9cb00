// Key handles of the keychain stand-in: elliptic-curve keys on NIST P-256 (and P-384) held by
// OpenSSL, with the calls the keychain code uses to make, store, export, sign and verify.
//
// External forms (X9.62): a public key is 0x04 || X || Y; a private key is that followed by the
// private scalar. Signatures of the sign and verify calls are DER Ecdsa-Sig-Value structures.
#pragma once

#include "platform/security/SecItem.h"

#include <optional>
#include <span>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace platform::security {

// The error object of the key calls: a status and an English description.
struct SecError {
    OSStatus status = 0;
    std::string description;
};

using SecKeyAlgorithm = const char*;
inline constexpr SecKeyAlgorithm kSecKeyAlgorithmECDSASignatureMessageX962SHA256 = "ecdsaSignatureMessageX962SHA256";
inline constexpr SecKeyAlgorithm kSecKeyAlgorithmRSASignatureMessagePKCS1v15SHA256 = "rsaSignatureMessagePKCS1v15SHA256";

enum class SecKeyOperationType { sign, verify };

// Nested attribute dictionaries of SecKeyCreateRandomKey.
inline constexpr const char* kSecPrivateKeyAttrs = "privateKeyAttrs";
inline constexpr const char* kSecPublicKeyAttrs = "publicKeyAttrs";

inline constexpr OSStatus errSecVerifyFailed = -67808;
inline constexpr OSStatus errSecUnsupportedKeySize = -67735;

class SecKey {
public:
    enum class KeyClass { publicKey, privateKey };

    SecKey(EVP_PKEY* key, KeyClass keyClass, bool extractable);
    ~SecKey();
    SecKey(const SecKey&) = delete;
    SecKey& operator=(const SecKey&) = delete;

    KeyClass keyClass() const { return keyClass_; }
    int keySizeInBits() const { return bits_; }
    bool extractable() const { return extractable_; }
    EVP_PKEY* evp() const { return key_; }

    // The external form, whether or not the key may leave the keychain (the store uses this).
    Bytes representation() const;

private:
    EVP_PKEY* key_;
    KeyClass keyClass_;
    int bits_;
    bool extractable_;
};

// Builds a key from its external form; attributes name kSecAttrKeyType, kSecAttrKeyClass and
// optionally kSecAttrKeySizeInBits. A point that is not on the curve, a private scalar that does
// not match its point, or a form of the wrong length is refused. Returns null and fills error.
SecKeyRef SecKeyCreateWithData(std::span<const uint8_t> data, const Dictionary& attributes, SecError* error);

// Generates a pair (kSecAttrKeyType, kSecAttrKeySizeInBits 256 or 384) and, with
// kSecAttrIsPermanent, stores both halves as key items: each takes kSecPrivateKeyAttrs or
// kSecPublicKeyAttrs over the outer attributes (label, application tag, accessible, access group,
// synchronizable, extractable). Returns the private key, or null with error filled.
SecKeyRef SecKeyCreateRandomKey(const Dictionary& parameters, SecError* error);

// The public half of a key (the key itself when it is public), or null.
SecKeyRef SecKeyCopyPublicKey(const SecKeyRef& key);

// The external form; fails for a private key that is not extractable.
std::optional<Bytes> SecKeyCopyExternalRepresentation(const SecKeyRef& key, SecError* error);

// {kSecAttrKeyClass, kSecAttrKeyType, kSecAttrKeySizeInBits, kSecAttrIsExtractable}, or nothing
// for a null key.
std::optional<Dictionary> SecKeyCopyAttributes(const SecKeyRef& key);

// ECDSA-X9.62-SHA-256 signs with private keys and verifies with public ones; nothing else.
bool SecKeyIsAlgorithmSupported(const SecKeyRef& key, SecKeyOperationType operation, SecKeyAlgorithm algorithm);

// The DER signature of data (hashed with SHA-256 here), or nothing with error filled.
std::optional<Bytes> SecKeyCreateSignature(const SecKeyRef& key, SecKeyAlgorithm algorithm,
                                           std::span<const uint8_t> data, SecError* error);

// True when signature is a valid DER signature of data under key; false with error filled
// (errSecVerifyFailed for a signature that does not match).
bool SecKeyVerifySignature(const SecKeyRef& key, SecKeyAlgorithm algorithm, std::span<const uint8_t> data,
                           std::span<const uint8_t> signature, SecError* error);

}  // namespace platform::security
