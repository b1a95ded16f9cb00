// The pages of the onboarding window by step. The window draws its own success and tracking
// pages; the other steps' pages register a factory here. A step without one shows a page that
// names the step.
// Main thread only.
#pragma once

#include "onboarding/OnboardingStep.h"

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace quiven {

class OnboardingManager;

class OnboardingPages {
public:
    // What a page calls when it is done: none moves to the flow's next step, a step to that step.
    using Finish = std::function<void(std::optional<OnboardingStep::StepType>)>;
    // Makes the page for the manager (it takes what it needs from it; it keeps it weakly, as the
    // manager holds the window), as a child of `parent`.
    using Factory = std::function<QWidget*(const std::shared_ptr<OnboardingManager>& manager, Finish finish,
                                           QWidget* parent)>;

    // Replaces the step's factory; none removes it.
    static void registerFactory(OnboardingStep::StepType step, Factory factory);
    // The step's page: the registered one, the window's own, or the stand-in naming the step.
    static QWidget* make(OnboardingStep::StepType step, const std::shared_ptr<OnboardingManager>& manager,
                         Finish finish, QWidget* parent);
    // The page that names a step no page has been registered for.
    static QWidget* placeholder(OnboardingStep::StepType step, QWidget* parent);
};

}  // namespace quiven
