// One step of the onboarding window, by its kind. The kinds' text forms are their names; they
// decide whether arriving on a step keeps the Back history and whether the help button shows.
#pragma once

#include <optional>
#include <string_view>

namespace quiven {

struct OnboardingStep {
    enum class StepType {
        signIn,
        registerAccount,  // raw value "register", a reserved word in C++
        confirmationEmail,
        updateFirmware,
        setupDevice,
        configureDevice,
        enableTracking,
        success,
    };
    static constexpr int stepTypeCount = static_cast<int>(StepType::success) + 1;

    // The kind's name: "signIn", "register", "confirmationEmail", "updateFirmware", "setupDevice",
    // "configureDevice", "enableTracking", "success".
    static std::string_view rawValue(StepType type);
    // The kind whose name is exactly the text (case and blanks count); none for any other text.
    static std::optional<StepType> stepType(std::string_view rawValue);
    // Arriving on the step keeps the locations before it for Back: only the set-up and
    // configuration steps.
    static bool keepsBackStack(StepType type);
    // The help button is drawn on every step but the success step.
    static bool showsHelp(StepType type);

    bool keepsBackStack() const { return keepsBackStack(type); }
    bool showsHelp() const { return showsHelp(type); }
    bool operator==(const OnboardingStep&) const = default;

    StepType type = StepType::signIn;
};

}  // namespace quiven
