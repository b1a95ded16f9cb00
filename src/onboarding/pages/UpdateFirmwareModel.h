// The firmware step: when it first comes on screen it asks the manager whether newer firmware is
// on offer for the device being set up; with none the step ends at once, with one the update
// starts by itself and the status line follows its stages, and a failure shows its text with
// Retry (and, for the desktop model after a failed check, Continue). It writes the manager's
// canCancelUpdateCheck (true only while failed). The state lives in a shared block that the
// step's tasks hold: a check or update under way still writes its outcome and ends the step after
// the page went. No widgets. Main thread only.
#pragma once

#include "onboarding/FirmwareUpdateOption.h"
#include "onboarding/OnboardingManagerError.h"
#include "onboarding/OnboardingStep.h"
#include "onboarding/OnboardingStepAction.h"
#include "deviceapi/LocalizedError.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quiven {

class OnboardingManager;

class UpdateFirmwareModel {
public:
    static constexpr const char* retryActionID = "retry_firmware_check_action";
    static constexpr const char* continueActionID = "continue_firmware_check_action";

    struct Checking {
        bool operator==(const Checking&) const = default;
    };
    struct Updating {
        FirmwareUpdateProgress progress;
        bool operator==(const Updating&) const = default;
    };
    struct Failed {
        bool operator==(const Failed&) const = default;
    };
    using Phase = std::variant<Updating, Checking, Failed>;

    using Finish = std::function<void(std::optional<OnboardingStep::StepType>)>;

    UpdateFirmwareModel(std::weak_ptr<OnboardingManager> manager, Finish finish = {});
    ~UpdateFirmwareModel();
    UpdateFirmwareModel(const UpdateFirmwareModel&) = delete;
    UpdateFirmwareModel& operator=(const UpdateFirmwareModel&) = delete;

    const Phase& phase() const;
    const std::optional<FirmwareUpdateOption>& selectedOption() const;
    const std::optional<std::string>& errorMessage() const;
    const std::optional<OnboardingManagerError>& managerError() const;
    bool didStart() const;
    const std::vector<OnboardingStepAction>& footerActions() const;

    // The line under the bar: "Checking for firmware updates…", or the stage of the update.
    std::string statusText() const;
    // The symbol above the bar by the phase.
    std::string symbolName() const;
    // The desktop model after a failed catalogue check only.
    bool canContinueWithoutUpdate() const;
    std::string failureText(const LocalizedError& error, const std::optional<OnboardingManagerError>& managerError) const;

    // Each appearance: the first check, once per page.
    void startCheckIfNeeded();
    QCoro::Task<void> checkForFirmwareUpdate();
    QCoro::Task<void> installSelectedUpdate();
    void updateFooterActions();
    // Retry: the check again, in a task of its own; stays on the step.
    OnboardingStepAction::Result retryCheck();
    void progressChanged(FirmwareUpdateProgress progress);
    // A check or an update of this page runs.
    bool isBusy() const;

    // Told after every change of what the page shows.
    std::function<void()> onChange;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quiven
