// The error of every keychain operation.
#pragma once

#include <string>
#include <string_view>

namespace quiven {

// A plain value with a private constructor: outside code makes errors through the named factories,
// so a message can only accompany unhandledError.
class KeychainError {
public:
    enum class Case {
        unhandledError,
        stringConversionError,
        dataConversionError,
        itemNotFoundError,
        itemNotSavedError,
        updateError,
    };

    // The braced return works because the two-argument constructor is not explicit; making it
    // explicit would break all six factories.
    static KeychainError unhandledError(std::string message) { return {Case::unhandledError, std::move(message)}; }
    static KeychainError stringConversionError() { return {Case::stringConversionError, {}}; }
    static KeychainError dataConversionError() { return {Case::dataConversionError, {}}; }
    static KeychainError itemNotFoundError() { return {Case::itemNotFoundError, {}}; }
    static KeychainError itemNotSavedError() { return {Case::itemNotSavedError, {}}; }
    static KeychainError updateError() { return {Case::updateError, {}}; }

    Case kind() const { return kind_; }
    // The platform's text carried by unhandledError; empty for the other cases.
    const std::string& message() const { return message_; }

    // "KEYCHAIN_UNHANDLED", "KEYCHAIN_STRING_ERR", ...
    std::string_view code() const;
    std::string localizedDescription() const;

    // Compares the message as well as the case, so two unhandledError values with different
    // platform texts are unequal. Compare kind() when only the case matters.
    bool operator==(const KeychainError&) const = default;

private:
    KeychainError(Case kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Case kind_;
    std::string message_;
};

}  // namespace quiven
