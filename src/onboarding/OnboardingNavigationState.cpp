#include "onboarding/OnboardingNavigationState.h"

namespace quiven {

OnboardingStep OnboardingNavigationState::currentStep() const
{
    if (const auto& detour = location.detourStep())
        return *detour;
    const int64_t i = location.flowIndex();
    if (flow && i >= 0 && i < static_cast<int64_t>(flow->steps().size()))
        return flow->steps()[static_cast<size_t>(i)];
    return {OnboardingStep::StepType::signIn};
}

void OnboardingNavigationState::start(const std::vector<OnboardingStep>& steps)
{
    if (steps.empty())
        return;
    flow = OnboardingFlow(steps);
    location = Location::flow(0);
    clearHistory();
}

bool OnboardingNavigationState::advance(std::optional<OnboardingStep> target)
{
    const Location previous = location;
    if (target) {
        // A detour from a detour keeps the position the first one was taken from.
        location = Location::step(*target, flowIndex());
    } else {
        const int64_t next = flowIndex() + 1;
        if (!flow || next < 0 || next >= static_cast<int64_t>(flow->steps().size()))
            return false;
        location = Location::flow(next);
    }
    if (currentStep().keepsBackStack())
        history.push_back(previous);
    else
        clearHistory();
    return true;
}

bool OnboardingNavigationState::goBack()
{
    if (history.empty())
        return false;
    location = history.back();
    history.pop_back();
    return true;
}

void OnboardingNavigationState::clearHistory()
{
    // Released, not only emptied: a long chain of set-up moves leaves nothing behind.
    std::vector<Location>().swap(history);
}

}  // namespace quiven
