// Who hears that the onboarding window has ended a presentation (the application delegate).
#pragma once

namespace quiven {

class OnboardingManagerDelegate {
public:
    virtual ~OnboardingManagerDelegate() = default;
    // Once at the end of each presentation of the onboarding window.
    virtual void onboardingDidFinish() = 0;
};

}  // namespace quiven
