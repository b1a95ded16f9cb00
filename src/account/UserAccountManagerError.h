// What the account manager fails with. A case that wraps another error keeps that error's code
// and text (the wrapped error may itself be one of these) and describes itself by a fixed
// English prefix followed by the wrapped text.
#pragma once

#include <string>
#include <string_view>

namespace quiven {

class UserAccountManagerError {
public:
    enum class Case { storageFailure, tokenRefreshFailed, authorizationFailed, noCurrentAccount, accountNotFound };

    // The wrapped error: its stable code and its text.
    struct Underlying {
        std::string code;
        std::string description;
        bool operator==(const Underlying&) const = default;
    };

    template <class E>
    static Underlying underlyingOf(const E& error)
    {
        return {std::string(error.code()), error.localizedDescription()};
    }

    static UserAccountManagerError storageFailure(Underlying underlying) { return {Case::storageFailure, std::move(underlying)}; }
    static UserAccountManagerError tokenRefreshFailed(Underlying underlying) { return {Case::tokenRefreshFailed, std::move(underlying)}; }
    static UserAccountManagerError authorizationFailed(Underlying underlying) { return {Case::authorizationFailed, std::move(underlying)}; }
    static UserAccountManagerError noCurrentAccount() { return {Case::noCurrentAccount, {}}; }
    static UserAccountManagerError accountNotFound() { return {Case::accountNotFound, {}}; }

    Case kind() const { return kind_; }
    // Empty for noCurrentAccount and accountNotFound.
    const Underlying& underlying() const { return underlying_; }

    // The case's name: "storageFailure", "tokenRefreshFailed", ...
    std::string_view code() const;
    // "Unable to persist the account: ...", "Refreshing the access token failed: ...",
    // "Authorizing the user failed: ...", "There is no currently authenticated account.", "No
    // stored account was found."
    std::string localizedDescription() const;

    bool operator==(const UserAccountManagerError&) const = default;

private:
    UserAccountManagerError(Case kind, Underlying underlying) : kind_(kind), underlying_(std::move(underlying)) {}

    Case kind_;
    Underlying underlying_;
};

}  // namespace quiven
