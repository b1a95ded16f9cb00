// Passkeys: P-256 key pairs kept as two key items (application tags label + ":private" and
// label + ":public"). Stateless; any number of managers work on the same keychain.
#pragma once

#include "security/KeychainPasskeyError.h"
#include "security/PasskeyConfig.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class KeychainPasskeyManager {
public:
    using KeyRef = platform::security::SecKeyRef;
    template <class T>
    using Result = std::expected<T, KeychainPasskeyError>;

    // The stored private key when the whole pair exists; otherwise whatever is left of the pair
    // is deleted and a new pair made. When the keychain cannot be searched (another failure than
    // "not found"), nothing is deleted or made and creationFailed reports the status.
    Result<KeyRef> createKeyPair(const PasskeyConfig& config) const;
    Result<KeyRef> getPrivateKey(const PasskeyConfig& config) const;
    Result<KeyRef> getPublicKey(const PasskeyConfig& config) const;
    // Deletes both items; deletionFailed when either was missing (after deleting the other) or
    // the keychain failed.
    Result<void> deleteKeys(const PasskeyConfig& config) const;
    bool hasUsableKeyPair(const PasskeyConfig& config) const;

    // The lowercase hex SHA-256 of X || Y; retrievalFailed when there is no public key, nothing
    // when it cannot be exported.
    Result<std::optional<std::string>> hashStr(const PasskeyConfig& config) const;
    std::optional<std::string> hashStr(const KeyRef& publicKey, Crypto::Hash hash) const;
    // X or Y as unpadded base64url (43 characters).
    Result<std::optional<std::string>> publicKeyX(const PasskeyConfig& config) const;
    Result<std::optional<std::string>> publicKeyY(const PasskeyConfig& config) const;
    std::optional<std::string> publicKeyX(const KeyRef& publicKey) const;
    std::optional<std::string> publicKeyY(const KeyRef& publicKey) const;

    // The external forms (97 and 65 bytes).
    Result<std::vector<uint8_t>> exportPrivateKeyData(const PasskeyConfig& config) const;
    Result<std::vector<uint8_t>> exportPublicKeyData(const PasskeyConfig& config) const;

    // Stores a pair made elsewhere under the config's tags, labelled keyLabel. When the public
    // half cannot be stored, the private half stored just before is removed again, so that no
    // half pair is left behind.
    Result<void> importKeyPair(const std::vector<uint8_t>& privateKeyData, const std::vector<uint8_t>& publicKeyData,
                               const std::string& keyLabel, const PasskeyConfig& config) const;

    // Writes one line about the stored keys of the label to standard output; key material is
    // never part of it.
    Result<void> allKeys(const PasskeyConfig& config) const;
};

}  // namespace quiven
