// The layout constants the onboarding views share.
#pragma once

#include <QtCore/QMargins>

namespace quiven {

struct OnboardingEdgeInsets {
    int top = 0;
    int leading = 0;
    int bottom = 0;
    int trailing = 0;

    // Left-to-right: leading is left.
    QMargins margins() const { return QMargins(leading, top, trailing, bottom); }
    bool operator==(const OnboardingEdgeInsets&) const = default;
};

struct OnboardingLayout {
    // Between the onboarding content and the edges of its card; the bottom is half the others.
    static constexpr OnboardingEdgeInsets contentInsets{16, 16, 8, 16};
};

}  // namespace quiven
