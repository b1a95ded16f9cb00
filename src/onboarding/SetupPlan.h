// The set-up plans the plan screen offers, in its order, and the device mode each one writes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quiven {

enum class SetupPlan { basic, quick, secure, managed };

// Every plan, in the order of the plan list.
inline constexpr std::array<SetupPlan, 4> allSetupPlans{SetupPlan::basic, SetupPlan::quick, SetupPlan::secure,
                                                        SetupPlan::managed};

// basic 0, quick and secure 1, managed 2.
constexpr int64_t deviceMode(SetupPlan plan)
{
    switch (plan) {
    case SetupPlan::basic:
        return 0;
    case SetupPlan::quick:
    case SetupPlan::secure:
        return 1;
    case SetupPlan::managed:
        return 2;
    }
    return 0;
}

// The lower-case case name.
std::string_view rawValue(SetupPlan plan);
// Exactly one of the four raw values (case-sensitive); none for any other text.
std::optional<SetupPlan> setupPlanFromRawValue(std::string_view text);
// Looked up at each call.
std::string setupPlanTitle(SetupPlan plan);
std::string setupPlanSubtitle(SetupPlan plan);

}  // namespace quiven
