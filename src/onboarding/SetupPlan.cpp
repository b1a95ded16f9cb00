/*
 * Gives each set-up plan its raw text, its title and its subtitle, and turns raw text back into a
 * plan. The way back compares against the way out for each listed plan, so the spellings are kept
 * in one place and the two directions cannot disagree.
 */
#include "onboarding/SetupPlan.h"

#include "foundation/L10n.h"

namespace quiven {

std::string_view rawValue(SetupPlan plan)
{
    // No default label, so that a compiler with switch warnings on points here when a plan is
    // added without a text.
    switch (plan) {
    case SetupPlan::basic:
        return "basic";
    case SetupPlan::quick:
        return "quick";
    case SetupPlan::secure:
        return "secure";
    case SetupPlan::managed:
        return "managed";
    }
    // Reached by a value outside the enumerators, such as a bad cast.
    return "basic";
}

std::optional<SetupPlan> setupPlanFromRawValue(std::string_view text)
{
    // A new plan must also be in allSetupPlans, or its raw value is not found here. "secure"
    // matches on the third pass; "Secure" matches none.
    for (SetupPlan plan : allSetupPlans)
        if (rawValue(plan) == text)
            return plan;
    return std::nullopt;
}

std::string setupPlanTitle(SetupPlan plan)
{
    switch (plan) {
    case SetupPlan::basic:
        return L10n::text("ONBOARDING_SETUP_PLAN_BASIC", "Basic", "");
    case SetupPlan::quick:
        return L10n::text("ONBOARDING_SETUP_PLAN_QUICK", "Secure Quick Setup", "");
    case SetupPlan::secure:
        return L10n::text("ONBOARDING_SETUP_PLAN_SECURE", "Secure", "");
    case SetupPlan::managed:
        return L10n::text("ONBOARDING_SETUP_PLAN_MANAGED", "Managed", "");
    }
    // An empty title for a value outside the enumerators, where rawValue falls back to "basic".
    return {};
}

std::string setupPlanSubtitle(SetupPlan plan)
{
    switch (plan) {
    case SetupPlan::basic:
        return L10n::text("ONBOARDING_SETUP_PLAN_BASIC_SUBTITLE",
                          "Provision a single storage container accessible to computers and cameras by simply "
                          "plugging it in",
                          "");
    case SetupPlan::quick:
        return L10n::text("ONBOARDING_SETUP_PLAN_QUICK_SUBTITLE",
                          "Provision one APFS formatted container with password access control. Unlock container "
                          "using quiven Utility",
                          "");
    case SetupPlan::secure:
        return L10n::text("ONBOARDING_SETUP_PLAN_SECURE_SUBTITLE",
                          "Provision one or more containers with customized filesystem types and password access "
                          "control. Unlock containers using quiven Utility",
                          "");
    case SetupPlan::managed:
        return L10n::text("ONBOARDING_SETUP_PLAN_MANAGED_SUBTITLE",
                          "Provision one or more containers for a quiven Cloud fleet with passkey access control "
                          "for teams. Unlock containers using quiven Utility or phone app",
                          "");
    }
    return {};
}

}  // namespace quiven
