// One button of an onboarding step's footer: its text, whether it can be clicked, a fixed width
// or none, where it stands, how it is drawn, and what the window does after a click. Two
// actions are the same button when id, title, enabled, width and style agree; where it stands
// and what it runs take no part.
#pragma once

#include "onboarding/UUIDText.h"

#include <functional>
#include <optional>
#include <string>

namespace quiven {

struct OnboardingStepAction {
    enum class Alignment { leading, center, trailing };
    enum class Style { transparent, bordered };
    // advance: the flow's next step; goBack: the previous location; cancel: end onboarding as
    // finishing does; stay: remain on the step.
    enum class Result { advance, goBack, cancel, stay };

    // A new identity for every action made without one.
    std::string id = newUUIDText();
    std::string title;
    bool enabled = true;
    // Points; none: the button's natural width.
    std::optional<double> customWidth;
    Alignment alignment = Alignment::trailing;
    Style style = Style::transparent;
    std::function<Result()> onClick;

    bool operator==(const OnboardingStepAction& other) const
    {
        return id == other.id && title == other.title && enabled == other.enabled &&
               customWidth == other.customWidth && style == other.style;
    }
};

}  // namespace quiven
