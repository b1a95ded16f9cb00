// The error of the passkey operations: a case and its message.
#pragma once

#include <string>
#include <string_view>

namespace quiven {

class KeychainPasskeyError {
public:
    enum class Case { creationFailed, retrievalFailed, deletionFailed };

    static KeychainPasskeyError creationFailed(std::string message) { return {Case::creationFailed, std::move(message)}; }
    static KeychainPasskeyError retrievalFailed(std::string message) { return {Case::retrievalFailed, std::move(message)}; }
    static KeychainPasskeyError deletionFailed(std::string message) { return {Case::deletionFailed, std::move(message)}; }

    Case kind() const { return kind_; }
    const std::string& message() const { return message_; }
    // "KEYCHAIN_PASSKEY_CREATION", "KEYCHAIN_PASSKEY_RETRIEVAL", "KEYCHAIN_PASSKEY_DELETION".
    std::string_view code() const;
    // The message itself; the error has no translated text of its own.
    std::string localizedDescription() const { return message_; }

    bool operator==(const KeychainPasskeyError&) const = default;

private:
    KeychainPasskeyError(Case kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Case kind_;
    std::string message_;
};

}  // namespace quiven
