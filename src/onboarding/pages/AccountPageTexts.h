// What the account pages (sign-in, registration, confirmation e-mail) share: their title over the
// cloud logo, with the words that link to the cloud portal, and their Skip footer action.
// Main thread only.
#pragma once

#include "onboarding/OnboardingStepAction.h"

#include <string>

namespace quiven {

struct AccountPageTexts {
    static constexpr const char* skipActionID = "skip_action";
    // The words of the title that open the cloud portal; never localised.
    static constexpr const char* portalLinkText = "quiven Cloud";

    // "ONBOARDING_COMMON_DEVICE_REGISTRATION_TITLE".
    static std::string registrationTitle();
    // "Skip", enabled, trailing and transparent: the flow's next step without an account.
    static OnboardingStepAction skipAction();
};

}  // namespace quiven
