// What the provisioning service fails with when the failure is its own. The cases that carry a
// text hold the localised description of the error that stopped the step, never the error
// itself, and describe themselves by a fixed English prefix followed by that text.
#pragma once

#include <string>
#include <string_view>

namespace quiven {

class ProvisioningServiceError {
public:
    enum class Case {
        provisioningDeviceFailed,
        redeemKelvoraFailed,
        containerError,
        unlockingProjectFailed,
        noKeysAvailable,
        missingKeysData,
        missingAuthKey,
        notLoggedIn,
        spaceError,
        decodingProjectId,
    };

    static ProvisioningServiceError provisioningDeviceFailed(std::string errorMessage)
    {
        return {Case::provisioningDeviceFailed, std::move(errorMessage)};
    }
    static ProvisioningServiceError redeemKelvoraFailed(std::string errorMessage)
    {
        return {Case::redeemKelvoraFailed, std::move(errorMessage)};
    }
    static ProvisioningServiceError containerError(std::string errorMessage)
    {
        return {Case::containerError, std::move(errorMessage)};
    }
    static ProvisioningServiceError unlockingProjectFailed(std::string errorMessage)
    {
        return {Case::unlockingProjectFailed, std::move(errorMessage)};
    }
    // A case without a text.
    ProvisioningServiceError(Case kind) : kind_(kind) {}

    Case kind() const { return kind_; }
    // Empty for the cases without a text.
    const std::string& errorMessage() const { return errorMessage_; }

    // The case's name: "provisioningDeviceFailed", "noKeysAvailable", ...
    std::string_view code() const;
    // "Provisioning device failed: " + the text, ..., "No Keys available", "Not logged in", ...
    std::string errorDescription() const;
    std::string localizedDescription() const { return errorDescription(); }

    bool operator==(const ProvisioningServiceError&) const = default;

private:
    ProvisioningServiceError(Case kind, std::string errorMessage) : kind_(kind), errorMessage_(std::move(errorMessage)) {}

    Case kind_;
    std::string errorMessage_;
};

}  // namespace quiven
