/*
 * Converts step kinds to text and back through one table indexed by the enum's value, and answers
 * per kind whether Back history is kept and help is shown.
 */
#include "onboarding/OnboardingStep.h"

#include <array>

namespace quiven {

namespace {

// In the order of the kinds.
constexpr std::array<std::string_view, OnboardingStep::stepTypeCount> kRawValues = {
    "signIn", "register", "confirmationEmail", "updateFirmware", "setupDevice", "configureDevice", "enableTracking",
    "success"};

}  // namespace

// The index is unchecked, so the table must follow the enum's order: updateFirmware is 3 and reads
// the fourth entry.
std::string_view OnboardingStep::rawValue(StepType type) { return kRawValues[static_cast<size_t>(type)]; }

std::optional<OnboardingStep::StepType> OnboardingStep::stepType(std::string_view rawValue)
{
    for (size_t i = 0; i < kRawValues.size(); ++i)
        if (kRawValues[i] == rawValue)
            return static_cast<StepType>(i);
    return std::nullopt;
}

bool OnboardingStep::keepsBackStack(StepType type)
{
    return type == StepType::setupDevice || type == StepType::configureDevice;
}

bool OnboardingStep::showsHelp(StepType type) { return type != StepType::success; }

}  // namespace quiven
