/*
 * Supplies the preset step lists, the joining of flows and the step titles. A preset is expanded
 * into plain steps at construction and its kind is not kept, so later questions such as contains()
 * look at the steps alone.
 */
#include "onboarding/OnboardingFlow.h"

#include <algorithm>

namespace quiven {

using StepType = OnboardingStep::StepType;

OnboardingFlow::OnboardingFlow(FlowType type)
{
    switch (type) {
    case FlowType::simpleAuthentication:
        steps_ = {{StepType::signIn}};
        break;
    // Both kinds get the same steps, so the two flows compare equal and cannot be told apart
    // afterwards.
    case FlowType::setupNewDevice:
    case FlowType::demo:
        steps_ = {{StepType::setupDevice}, {StepType::configureDevice}, {StepType::success}};
        break;
    }
}

bool OnboardingFlow::contains(StepType type) const
{
    return std::any_of(steps_.begin(), steps_.end(), [type](const OnboardingStep& s) { return s.type == type; });
}

OnboardingFlow operator+(const OnboardingFlow& first, const OnboardingFlow& second)
{
    // Works on a copy, so neither operand changes; a step present in both flows appears twice in
    // the result.
    std::vector<OnboardingStep> steps = first.steps_;
    steps.insert(steps.end(), second.steps_.begin(), second.steps_.end());
    return OnboardingFlow(std::move(steps));
}

std::string_view title(StepType type)
{
    switch (type) {
    case StepType::signIn:
        return "Sign In";
    case StepType::registerAccount:
        return "Create Account";
    case StepType::confirmationEmail:
        return "Confirm E-mail";
    case StepType::updateFirmware:
        return "Update Firmware";
    case StepType::setupDevice:
        return "Set Up Device";
    case StepType::configureDevice:
        return "Configure Device";
    case StepType::enableTracking:
        return "Enable Tracking";
    case StepType::success:
        return "Success";
    }
    // Reached only by a value outside the enumeration, as every listed step returns above.
    return "";
}

}  // namespace quiven
