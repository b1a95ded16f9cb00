// The onboarding window: so far it names the steps of its flow, with a Close button; the manager
// shows, re-fits and closes it through its OnboardingWindowHandle. Installing its factory lets
// the onboarding manager show it. Main thread.
#pragma once

namespace quiven {

// Installs the factory of the onboarding window into OnboardingManager.
void installOnboardingWindowFactory();

}  // namespace quiven
