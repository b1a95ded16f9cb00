// One onboarding flow: the steps the onboarding window leads the user through, in order. A flow
// is only its steps: flows built for different kinds with the same steps are the same flow.
#pragma once

#include "onboarding/OnboardingStep.h"

#include <string_view>
#include <vector>

namespace quiven {

class OnboardingFlow {
public:
    enum class FlowType { simpleAuthentication, setupNewDevice, demo };

    // simpleAuthentication: the sign-in step alone; setupNewDevice and demo: set up device,
    // configure device, success.
    explicit OnboardingFlow(FlowType type);
    // The steps as given, repetitions kept; no steps is a flow too, which the manager ignores.
    explicit OnboardingFlow(std::vector<OnboardingStep> steps) : steps_(std::move(steps)) {}
    OnboardingFlow() = default;

    const std::vector<OnboardingStep>& steps() const { return steps_; }
    std::vector<OnboardingStep>& steps() { return steps_; }
    bool isEmpty() const { return steps_.empty(); }
    // Whether some step is of the kind.
    bool contains(OnboardingStep::StepType type) const;

    // The steps of the first flow, then those of the second.
    friend OnboardingFlow operator+(const OnboardingFlow& first, const OnboardingFlow& second);
    bool operator==(const OnboardingFlow&) const = default;

private:
    std::vector<OnboardingStep> steps_;
};

// The step's name in the onboarding window's list: "Sign In", "Create Account", ...
std::string_view title(OnboardingStep::StepType type);

}  // namespace quiven
