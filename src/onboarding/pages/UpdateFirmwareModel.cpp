/*
 * Runs the firmware step as two coroutines over one shared State: check asks the manager for
 * options and, when it gets one, awaits install, which performs the update. A run ends by calling
 * finish, or by entering Failed and rebuilding the footer, whose Retry starts check again. Both
 * coroutines hold the State strongly while suspended, whereas the Retry action and the progress
 * handler hold it weakly. The page reads its values from the State and learns of changes through
 * changed().
 */
#include "onboarding/pages/UpdateFirmwareModel.h"

#include "driverclient/DriverClient.h"
#include "foundation/L10n.h"
#include "foundation/logger/Logger.h"
#include "onboarding/OnboardingManager.h"

#include <utility>

namespace quiven {

// The part of the page that can outlive it. The manager is held weakly and locked at each use, so
// every user has to cope with it being gone.
struct UpdateFirmwareModel::State {
    std::weak_ptr<OnboardingManager> manager;
    Finish finish;
    UpdateFirmwareModel* owner = nullptr;
    // Named explicitly because a default-constructed Phase would be Updating, the variant's first
    // alternative.
    Phase phase = Checking{};
    std::optional<FirmwareUpdateOption> selectedOption;
    std::optional<std::string> errorMessage;
    std::optional<OnboardingManagerError> managerError;
    bool didStart = false;
    std::vector<OnboardingStepAction> footerActions;
    // A count, not a flag, because install runs nested in check: check raises it to 1, install to
    // 2, then it falls back to 1 and 0.
    int busy = 0;

    // Once the page is gone owner is null, and changes are still stored but no longer announced.
    void changed()
    {
        if (owner && owner->onChange)
            owner->onChange();
    }
    // Asked afresh at each use, so the answer follows the manager's current device; none when the
    // manager is gone or has no device.
    std::optional<OnboardingDeviceContext> device() const
    {
        auto m = manager.lock();
        return m ? m->setupQueueDevice() : std::nullopt;
    }
    // Reads the manager's firmware state, changes the one flag and writes it back, leaving the
    // other values as they were. An unchanged flag causes no write, so repeated footer updates
    // don't disturb the manager.
    void setCanCancel(bool value)
    {
        if (auto m = manager.lock()) {
            OnboardingFirmwareState firmware = m->firmware();
            if (firmware.canCancelUpdateCheck != value) {
                firmware.canCancelUpdateCheck = value;
                m->setFirmware(firmware);
            }
        }
    }
    // Needs both the dorvex device and a failed update check. An install that fails with any other
    // error therefore offers Retry alone.
    bool canContinue() const
    {
        const auto d = device();
        return d && d->type == DeviceType::dorvex && managerError &&
               managerError->errorCase() == OnboardingManagerError::firmwareUpdateCheckFailed;
    }
    // A failed update check gets a text of its own, and the dorvex wording mentions continuing
    // because canContinue() offers that button under the same conditions. Other errors describe
    // themselves.
    std::string failureText(const LocalizedError& error, const std::optional<OnboardingManagerError>& managed) const
    {
        if (managed && managed->errorCase() == OnboardingManagerError::firmwareUpdateCheckFailed) {
            const auto d = device();
            if (d && d->type == DeviceType::dorvex)
                return L10n::text("ONBOARDING_FIRMWARE_UPDATE_CHECK_FAILED_DORVEX",
                                  "Couldn\u2019t check quiven Cloud for firmware updates. Check your internet connection "
                                  "and try again, or continue setup without checking for updates.",
                                  "");
            return L10n::text("ONBOARDING_FIRMWARE_UPDATE_CHECK_FAILED",
                              "Couldn\u2019t check quiven Cloud for firmware updates. Check your internet connection "
                              "and try again. Device setup cannot continue until this check succeeds.",
                              "");
        }
        return error.localizedDescription();
    }
    // Rebuilds the footer from the phase, so set the phase, and for a failure managerError too,
    // before calling it. self must be the pointer that owns this State; the Retry action needs it
    // to make its weak reference.
    void updateFooterActions(const std::shared_ptr<State>& self)
    {
        if (!std::holds_alternative<Failed>(phase)) {
            setCanCancel(false);
            footerActions.clear();
            changed();
            return;
        }
        setCanCancel(true);
        OnboardingStepAction retry;
        retry.id = retryActionID;
        retry.title = L10n::text("ONBOARDING_COMMON_RETRY", "Retry", "");
        retry.style = OnboardingStepAction::Style::bordered;
        // The action is stored inside the State, so a strong pointer here would form a cycle and
        // the State would never be freed.
        retry.onClick = [weak = std::weak_ptr<State>(self)] {
            if (auto state = weak.lock())
                return retryCheck(state);
            return OnboardingStepAction::Result::stay;
        };
        footerActions = {std::move(retry)};
        if (canContinue()) {
            OnboardingStepAction skip;
            skip.id = continueActionID;
            skip.title = L10n::text("ONBOARDING_COMMON_CONTINUE", "Continue", "");
            skip.style = OnboardingStepAction::Style::bordered;
            skip.onClick = [] { return OnboardingStepAction::Result::advance; };
            footerActions.push_back(std::move(skip));
        }
        changed();
    }
    // A QCoro task starts running at once, so check has already left the Failed phase and cleared
    // the old error before it first waits.
    static OnboardingStepAction::Result retryCheck(const std::shared_ptr<State>& state)
    {
        // Nobody keeps the task: it runs to its end, holding the state.
        (void)check(state);
        return OnboardingStepAction::Result::stay;
    }
    // Records the failure without announcing it; callers follow with updateFooterActions, which
    // reads the phase and managerError set here and then tells the page. managerError stays empty
    // when the error is of another kind.
    void fail(const LocalizedError& error)
    {
        phase = Failed{};
        const OnboardingManagerError* managed = error.as<OnboardingManagerError>();
        managerError = managed ? std::optional<OnboardingManagerError>(*managed) : std::nullopt;
        errorMessage = failureText(error, managerError);
    }

    // The pointer is taken by value so that the coroutine's own copy keeps the State alive across
    // each co_await.
    static QCoro::Task<void> check(std::shared_ptr<State> state)
    {
        ++state->busy;
        // Everything left from an earlier attempt is cleared before the page is told, so a retry
        // never shows the old error or button beside the checking text.
        state->phase = Checking{};
        state->errorMessage.reset();
        state->managerError.reset();
        state->selectedOption.reset();
        state->setCanCancel(false);
        state->footerActions.clear();
        state->changed();
        // Kept until the coroutine ends, so the manager can't be destroyed while its request is
        // awaited.
        auto m = state->manager.lock();
        const auto device = state->device();
        if (!m || !device) {
            const OnboardingManagerError missing(OnboardingManagerError::currentDeviceUnavailable);
            state->phase = Failed{};
            state->managerError = missing;
            state->errorMessage = missing.localizedDescription();
            state->updateFooterActions(state);
            --state->busy;
            co_return;
        }
        const std::string fguid = device->fguid;
        // Used for the log lines alone; it stays "unknown" when the data source, the device's
        // record or its version is absent.
        std::string fromVersion = "unknown";
        if (m->dataSource())
            if (auto fwinfo = m->dataSource()->getFWInfoForDevice(fguid); fwinfo && fwinfo->qvn && fwinfo->qvn->version)
                fromVersion = *fwinfo->qvn->version;
        QCoro::Task<std::expected<std::vector<FirmwareUpdateOption>, LocalizedError>> asking =
            m->firmwareUpdateOptionsForCurrentDevice();
        auto options = co_await std::move(asking);
        if (!options) {
            state->fail(options.error());
            Logger::shared().logError("Onboarding firmware check failed: fguid=" + fguid + " fromVersion=" + fromVersion +
                                          " decision=no_update error=" + options.error().localizedDescription(),
                                      LogCategory::updateProduct);
            state->updateFooterActions(state);
            --state->busy;
            co_return;
        }
        // Nothing on offer counts as success. busy is lowered before finish runs, so the callback
        // no longer finds this check counted.
        if (options->empty()) {
            Logger::shared().log("Onboarding firmware check completed: fguid=" + fguid + " fromVersion=" + fromVersion +
                                     " decision=no_update",
                                 LogCategory::updateProduct);
            --state->busy;
            if (state->finish)
                state->finish(std::nullopt);
            co_return;
        }
        // The first option wins: given two options A and B, A is installed and B is ignored.
        state->selectedOption = options->front();
        Logger::shared().log("Onboarding firmware option selected: fguid=" + fguid + " fromVersion=" + fromVersion +
                                 " candidateVersion=" + state->selectedOption->version + " decision=update",
                             LogCategory::updateProduct);
        // The phase is still Checking, so this leaves the footer empty and tells the page about
        // the selected option before the install begins.
        state->updateFooterActions(state);
        QCoro::Task<void> installing = install(state);
        co_await std::move(installing);
        --state->busy;
    }

    // Returns without any change when no option is selected or the manager is gone. Both tests
    // come before busy is raised, so the count stays balanced.
    static QCoro::Task<void> install(std::shared_ptr<State> state)
    {
        if (!state->selectedOption)
            co_return;
        auto m = state->manager.lock();
        if (!m)
            co_return;
        ++state->busy;
        state->errorMessage.reset();
        state->managerError.reset();
        // Set before the footer update, which withdraws Retry and clears canCancelUpdateCheck for
        // any phase but Failed.
        state->phase = Updating{FirmwareUpdateProgress::downloading};
        state->updateFooterActions(state);
        // The handler is handed to the manager, so it holds the State weakly; a report that
        // arrives after the State is freed does nothing.
        const OnboardingManager::ProgressHandler progress = [weak = std::weak_ptr<State>(state)](FirmwareUpdateProgress p) {
            if (auto s = weak.lock()) {
                s->phase = Updating{p};
                s->changed();
            }
        };
        QCoro::Task<OnboardingManager::UpdateResult> updating = m->performFirmwareUpdate(*state->selectedOption, progress);
        auto updated = co_await std::move(updating);
        // Lowered before either outcome is reported; when check started this install, its own
        // count of 1 remains.
        --state->busy;
        if (updated) {
            if (state->finish)
                state->finish(std::nullopt);
            co_return;
        }
        // selectedOption survives a failed install, but Retry goes through check, which clears it
        // and asks for the options again.
        state->fail(updated.error());
        state->updateFooterActions(state);
    }
};

UpdateFirmwareModel::UpdateFirmwareModel(std::weak_ptr<OnboardingManager> manager, Finish finish)
    : state_(std::make_shared<State>())
{
    state_->manager = std::move(manager);
    state_->finish = std::move(finish);
    state_->owner = this;
}

// A running task can keep the State longer than the page, and clearing owner stops changed() from
// reaching into a destroyed object. finish is left in place, so such a task can still end the
// step.
UpdateFirmwareModel::~UpdateFirmwareModel() { state_->owner = nullptr; }

const UpdateFirmwareModel::Phase& UpdateFirmwareModel::phase() const { return state_->phase; }
const std::optional<FirmwareUpdateOption>& UpdateFirmwareModel::selectedOption() const { return state_->selectedOption; }
const std::optional<std::string>& UpdateFirmwareModel::errorMessage() const { return state_->errorMessage; }
const std::optional<OnboardingManagerError>& UpdateFirmwareModel::managerError() const { return state_->managerError; }
bool UpdateFirmwareModel::didStart() const { return state_->didStart; }
const std::vector<OnboardingStepAction>& UpdateFirmwareModel::footerActions() const { return state_->footerActions; }
bool UpdateFirmwareModel::canContinueWithoutUpdate() const { return state_->canContinue(); }
bool UpdateFirmwareModel::isBusy() const { return state_->busy > 0; }

std::string UpdateFirmwareModel::failureText(const LocalizedError& error,
                                             const std::optional<OnboardingManagerError>& managerError) const
{
    return state_->failureText(error, managerError);
}

// Any phase but Updating gives the checking text, Failed included; a failure's own text is in
// errorMessage().
std::string UpdateFirmwareModel::statusText() const
{
    if (const auto* updating = std::get_if<Updating>(&state_->phase))
        return OnboardingManager::firmwareProgressText(updating->progress);
    return L10n::text("ONBOARDING_FIRMWARE_CHECKING", "Checking for firmware updates\u2026", "");
}

std::string UpdateFirmwareModel::symbolName() const
{
    return std::holds_alternative<Updating>(state_->phase) ? "gearshape.arrow.trianglehead.2.clockwise.rotate.90"
                                                           : "icloud.and.arrow.down";
}

void UpdateFirmwareModel::startCheckIfNeeded()
{
    if (state_->didStart)
        return;
    // Set before the check starts, because check calls onChange before it first waits and a
    // listener could call back in here. It is never reset, so later checks come from Retry or
    // checkForFirmwareUpdate.
    state_->didStart = true;
    (void)State::check(state_);
}

QCoro::Task<void> UpdateFirmwareModel::checkForFirmwareUpdate() { return State::check(state_); }
QCoro::Task<void> UpdateFirmwareModel::installSelectedUpdate() { return State::install(state_); }
void UpdateFirmwareModel::updateFooterActions() { state_->updateFooterActions(state_); }
OnboardingStepAction::Result UpdateFirmwareModel::retryCheck() { return State::retryCheck(state_); }

// Has the same effect as the handler in install: the footer and canCancelUpdateCheck are left
// alone.
void UpdateFirmwareModel::progressChanged(FirmwareUpdateProgress progress)
{
    state_->phase = Updating{progress};
    state_->changed();
}

}  // namespace quiven
