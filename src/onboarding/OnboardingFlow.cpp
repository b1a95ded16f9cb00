#include "onboarding/OnboardingFlow.h"

namespace quiven {

OnboardingFlow::OnboardingFlow(FlowType type) : type_(type)
{
    switch (type) {
    case FlowType::simpleAuthentication:
        steps_ = {Step::signIn};
        break;
    case FlowType::demo:
        steps_ = {Step::setUpDevice, Step::configureDevice, Step::success};
        break;
    }
}

std::string_view title(OnboardingFlow::Step step)
{
    switch (step) {
    case OnboardingFlow::Step::signIn:
        return "Sign In";
    case OnboardingFlow::Step::setUpDevice:
        return "Set Up Device";
    case OnboardingFlow::Step::configureDevice:
        return "Configure Device";
    case OnboardingFlow::Step::success:
        return "Success";
    }
    return "";
}

}  // namespace quiven
