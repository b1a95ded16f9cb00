/*
 * Looks up the account pages' title and builds their Skip action, both afresh at each call.
 */
#include "onboarding/pages/AccountPageTexts.h"

#include "foundation/L10n.h"

namespace quiven {

std::string AccountPageTexts::registrationTitle()
{
    return L10n::text("ONBOARDING_COMMON_DEVICE_REGISTRATION_TITLE",
                      "Register your device with quiven Cloud to activate your free extended warranty, organize "
                      "devices into projects, and control access to your data with passkeys",
                      "");
}

OnboardingStepAction AccountPageTexts::skipAction()
{
    OnboardingStepAction skip;
    skip.id = skipActionID;
    skip.title = L10n::text("ONBOARDING_COMMON_SKIP", "Skip", "");
    // Captures nothing, so the action does not depend on the page that shows it; a click just
    // answers advance.
    skip.onClick = [] { return OnboardingStepAction::Result::advance; };
    return skip;
}

}  // namespace quiven
