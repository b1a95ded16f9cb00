// One onboarding flow: the steps the onboarding window leads the user through, by the flow's type.
#pragma once

#include <string_view>
#include <vector>

namespace quiven {

class OnboardingFlow {
public:
    enum class FlowType { simpleAuthentication, demo };
    enum class Step { signIn, setUpDevice, configureDevice, success };

    // simpleAuthentication: the sign-in step alone; demo: set up device, configure device,
    // success.
    explicit OnboardingFlow(FlowType type);
    // A flow without steps, which the manager ignores.
    OnboardingFlow() = default;

    FlowType type() const { return type_; }
    const std::vector<Step>& steps() const { return steps_; }
    bool isEmpty() const { return steps_.empty(); }

private:
    FlowType type_ = FlowType::simpleAuthentication;
    std::vector<Step> steps_;
};

// "Sign In", "Set Up Device", "Configure Device", "Success".
std::string_view title(OnboardingFlow::Step step);

}  // namespace quiven
