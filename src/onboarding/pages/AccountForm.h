// What the sign-in and registration pages share: which field has the focus, whether the page's
// request runs or failed, the error line's state, the one footer action (Skip, withdrawn while
// the request runs) and the page's change observer.
//
// The state lives in a shared block that the request's task holds, so that a request ending
// after the page went finds it; the block knows whether its page is still there. `Kinds` gives
// the page's own `Field`, `LoadingState` and `ConnectError`, which the page shows as its own
// members. No widgets. Main thread only.
#pragma once

#include "onboarding/OnboardingStep.h"
#include "onboarding/OnboardingStepAction.h"
#include "onboarding/pages/AccountPageTexts.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quiven {

class OnboardingManager;

template <class Kinds>
class AccountForm : public Kinds {
public:
    using Field = typename Kinds::Field;
    using LoadingState = typename Kinds::LoadingState;
    using ConnectError = typename Kinds::ConnectError;
    using Finish = std::function<void(std::optional<OnboardingStep::StepType>)>;

    AccountForm(const AccountForm&) = delete;
    AccountForm& operator=(const AccountForm&) = delete;

    const std::optional<Field>& focusedField() const { return core_->focusedField; }
    void setFocusedField(std::optional<Field> field)
    {
        if (field == core_->focusedField)
            return;
        core_->focusedField = field;
        core_->changed();
    }
    const std::optional<LoadingState>& loadingState() const { return core_->loadingState; }
    const std::optional<ConnectError>& errorState() const { return core_->errorState; }
    const std::vector<OnboardingStepAction>& footerActions() const { return core_->footerActions; }

    // Told after every change of what the page shows.
    std::function<void()> onChange;

protected:
    struct Core {
        // `running` is the state of a request under way, `failed` the one a failure passes through.
        Core(LoadingState running, LoadingState failed) : running(running), failed(failed) {}

        std::weak_ptr<OnboardingManager> manager;
        Finish finish;
        // The page; none once it went.
        AccountForm* owner = nullptr;
        const LoadingState running;
        const LoadingState failed;
        std::optional<Field> focusedField;
        std::optional<LoadingState> loadingState;
        std::optional<ConnectError> errorState;
        std::vector<OnboardingStepAction> footerActions;

        bool pageGone() const { return owner == nullptr; }
        void changed()
        {
            if (owner && owner->onChange)
                owner->onChange();
        }
        void setFooterActions() { footerActions = {AccountPageTexts::skipAction()}; }
        // Writes the loading state and reacts to a change of it: no Skip while a request runs.
        void setLoadingState(std::optional<LoadingState> value)
        {
            if (loadingState == value)
                return;
            loadingState = value;
            if (value == running)
                footerActions.clear();
            else
                setFooterActions();
        }
        bool isRunning() const { return loadingState == running; }
        // The page came into view: the focus to `field`, Skip in the footer.
        void appeared(Field field)
        {
            focusedField = field;
            setFooterActions();
            changed();
        }
        // The request succeeded: the page finishes, with `next` as the flow's next step.
        void succeeded(std::optional<OnboardingStep::StepType> next)
        {
            setLoadingState(std::nullopt);
            changed();
            if (finish)
                finish(next);
        }
        // The request failed: in one update, so that observers see only the end state.
        void failedWith(ConnectError error)
        {
            setLoadingState(failed);
            errorState = std::move(error);
            setLoadingState(std::nullopt);
            changed();
        }
        // A link to the other account page: the focus cleared, then that step.
        void leaveFor(OnboardingStep::StepType step)
        {
            focusedField.reset();
            changed();
            if (finish)
                finish(step);
        }
    };

    AccountForm(std::shared_ptr<Core> core, std::weak_ptr<OnboardingManager> manager, Finish finish)
        : core_(std::move(core))
    {
        core_->manager = std::move(manager);
        core_->finish = std::move(finish);
        core_->owner = this;
    }
    ~AccountForm() { core_->owner = nullptr; }

    // Skip in the footer again, told.
    void resetFooterActions()
    {
        core_->setFooterActions();
        core_->changed();
    }

    std::shared_ptr<Core> core_;
};

}  // namespace quiven
