// Who hears that the onboarding window has closed (the application delegate).
#pragma once

namespace quiven {

class OnboardingManagerDelegate {
public:
    virtual ~OnboardingManagerDelegate() = default;
    // Once per presentation of the onboarding window, after its tasks were cancelled and its
    // state reset.
    virtual void onboardingWindowDidClose() = 0;
};

}  // namespace quiven
