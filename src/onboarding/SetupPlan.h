// The set-up plans the plan screen offers, in its order, and the device mode each one writes.
#pragma once

#include <cstdint>

namespace quiven {

enum class SetupPlan { basic, quick, secure, managed };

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

}  // namespace quiven
