// The confirmation e-mail page: the address the confirmation went to (the address kept from the
// registration, else the signed-in account's), whether the page waits for the activation, the
// error line and the footer (empty). While the page is in view an automatic check signs in with
// the kept credentials every 4 seconds (the manager's check, on its time source) until the account
// is confirmed, the check gives up at the manager's bound (the page then says the e-mail is not
// confirmed yet and stops waiting), or the page goes, which ends a pause under way at once. A new
// address starts the check afresh. Retry makes one attempt at once: never beside an attempt of
// the automatic check, which it stops first and starts again after a failed attempt. A confirmed
// account finishes the page once.
//
// The state lives in a shared block that the checks' tasks hold; a check that ends after the page
// went changes nothing. No widgets. Main thread only.
#pragma once

#include "onboarding/OnboardingStep.h"
#include "onboarding/OnboardingStepAction.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class OnboardingManager;

class ConfirmationEmailModel {
public:
    using Finish = std::function<void(std::optional<OnboardingStep::StepType>)>;

    ConfirmationEmailModel(std::weak_ptr<OnboardingManager> manager, Finish finish = {});
    // Ends the automatic check at once.
    ~ConfirmationEmailModel();
    ConfirmationEmailModel(const ConfirmationEmailModel&) = delete;
    ConfirmationEmailModel& operator=(const ConfirmationEmailModel&) = delete;

    // A check runs or is about to: the activity indicator shows.
    bool isCheckingConfirmation() const;
    const std::optional<std::string>& confirmationErrorMessage() const;
    const std::vector<OnboardingStepAction>& footerActions() const;
    // The kept address, else the signed-in account's, else empty; the checks sign in with it.
    std::string displayedEmailAddress() const;
    // Title and body, shown unless the registration was made with the device's own token.
    bool showsTitleAndBody() const;
    std::string titleText() const;
    std::string bodyText() const;
    std::string waitingText() const;
    static std::string notConfirmedText();
    bool hasFinished() const;
    bool isRetrying() const;

    // The page came into view: the footer emptied and the automatic check started (once).
    void appeared();
    // What the manager publishes changed: a new address restarts the automatic check.
    void managerChanged();
    // The Retry button's action.
    QCoro::Task<void> retryConfirmation();

    // Told after every change of what the page shows.
    std::function<void()> onChange;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quiven
