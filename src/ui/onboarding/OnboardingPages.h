// The pages of the onboarding window by step: each step has its own. A test can put a page of
// its own in a step's place for as long as it holds the override; the step's own page is back
// when the override goes, so no later test meets the stand-in.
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

    class Override {
    public:
        Override(OnboardingStep::StepType step, Factory factory);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        OnboardingStep::StepType step_;
        Factory previous_;
    };

    // The step's page: an override's while one is held, else the step's own.
    static QWidget* make(OnboardingStep::StepType step, const std::shared_ptr<OnboardingManager>& manager,
                         Finish finish, QWidget* parent);
};

}  // namespace quiven
