// The error of the onboarding manager's operations, with its stable code (its localisation key)
// and its English text.
#pragma once

#include <string>
#include <string_view>

namespace quiven {

class OnboardingManagerError {
public:
    enum Case {
        currentDeviceUnavailable,
        firmwareUpdateUnavailable,
        firmwareUpdateImageMissing,
        firmwareUpdateCheckFailed,
        firmwareReconnectTimeout,
        deviceRegistrationFailed,
        customerDeviceAlreadyRegistered,
    };
    static constexpr size_t caseCount = static_cast<size_t>(customerDeviceAlreadyRegistered) + 1;

    constexpr OnboardingManagerError(Case c) : case_(c) {}
    constexpr Case errorCase() const { return case_; }

    // "ONBOARDING_INVALID_DEVICE_INDEX", ...
    std::string_view code() const;
    std::string localizedDescription() const;

    constexpr bool operator==(const OnboardingManagerError&) const = default;

private:
    Case case_;
};

}  // namespace quiven
