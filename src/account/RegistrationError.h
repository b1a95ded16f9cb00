// The errors of device registration with the cloud, raw-valued by their stable names. Equal and
// hashed by case; made from a raw value only on an exact, case-sensitive match.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quiven {

class RegistrationError {
public:
    enum class Case { noAccessToken, deviceRegisteredToAnotherAccount, deviceIsNotPartOfOrg, noLocalEmail };

    constexpr RegistrationError(Case kind) : kind_(kind) {}
    static constexpr RegistrationError noAccessToken() { return Case::noAccessToken; }
    static constexpr RegistrationError deviceRegisteredToAnotherAccount()
    {
        return Case::deviceRegisteredToAnotherAccount;
    }
    static constexpr RegistrationError deviceIsNotPartOfOrg() { return Case::deviceIsNotPartOfOrg; }
    static constexpr RegistrationError noLocalEmail() { return Case::noLocalEmail; }

    // "NoAccessTokenError", "DeviceRegisteredToAnotherAccount", "DeviceIsNotPartOfOrg", "NoLocalEmail".
    static std::optional<RegistrationError> fromRawValue(std::string_view rawValue);

    Case kind() const { return kind_; }
    std::string_view rawValue() const;
    // The text's key in the strings table: "NO_ACCESS_TOKEN_ERROR", ...
    std::string_view code() const;
    // The key's text, else the English one.
    std::string localizedDescription() const;

    bool operator==(const RegistrationError&) const = default;

private:
    Case kind_;
};

}  // namespace quiven

template <>
struct std::hash<quiven::RegistrationError> {
    size_t operator()(const quiven::RegistrationError& error) const noexcept
    {
        return std::hash<std::string_view>{}(error.rawValue());
    }
};
