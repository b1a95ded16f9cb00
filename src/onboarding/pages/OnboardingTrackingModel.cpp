/*
 * Runs the tracking page's state: switches the tracker's discoverable mode through the manager,
 * waits for the phone to pair it, and publishes each change through onChange. The work sits in
 * static coroutines that hold the state block weakly and take it again after each wait, so they
 * can outlive the page. The flow is start, then setPairing(true), then a poll of refresh passes
 * until the manager's flag turns paired, which leads to setPairing(false). The paired flag is read
 * from the manager, while isPairing and inFlight live here and together decide whether the footer
 * action is enabled.
 */
#include "onboarding/pages/OnboardingTrackingModel.h"

#include "foundation/L10n.h"
#include "onboarding/OnboardingManager.h"
#include "onboarding/OnboardingPause.h"
#include "platform/dispatch/TimeSource.h"

#include <utility>

namespace quiven {

struct OnboardingTrackingModel::State {
    std::weak_ptr<OnboardingManager> manager;
    // Back pointer used to reach onChange; the model's destructor clears it, because a coroutine
    // may still hold this block then.
    OnboardingTrackingModel* owner = nullptr;
    std::vector<std::string> items;
    std::optional<std::string> errorMessage;
    bool isPairing = false;
    // True while an enable or disable request runs. isPairing is separate: it starts once enabling
    // succeeded and lasts until the tracker is paired or the mode is switched off.
    bool inFlight = false;
    std::vector<OnboardingStepAction> footerActions;
    // Replaced as a whole at each restart, so every poll loop has a cancel flag of its own and an
    // old loop cannot be revived by a new one.
    std::optional<OnboardingTask> poll;
    int pollRefreshes = 0;
    // Holds the tasks that no caller receives: the refresh made by appeared() and the stop made by
    // cancelPairing().
    std::vector<QCoro::Task<void>> requests;

    std::optional<std::string> currentFguid() const
    {
        if (auto m = manager.lock())
            if (auto device = m->setupQueueDevice())
                return device->fguid;
        return std::nullopt;
    }
    // Without a manager or a current device the left side is empty, which equals no id, so the
    // answer is false.
    bool isCurrent(const std::string& fguid) const { return currentFguid() == fguid; }
    void changed()
    {
        if (owner && owner->onChange)
            owner->onChange();
    }
    // Publishes as well, so callers set their fields first and call this last. While waiting for
    // the phone the action is a disabled "Skip"; once the manager reports paired and
    // setPairing(false) has run, it becomes an enabled "Next", provided no request is in flight.
    void updateFooterActions()
    {
        auto m = manager.lock();
        const bool paired = m && m->tracking().isPaired;
        OnboardingStepAction action;
        action.id = paired ? nextActionID : skipActionID;
        action.title = paired ? L10n::text("ONBOARDING_COMMON_NEXT", "Next", "") : L10n::text("ONBOARDING_COMMON_SKIP", "Skip", "");
        action.enabled = !isPairing && !inFlight;
        action.onClick = [] { return OnboardingStepAction::Result::advance; };
        footerActions = {std::move(action)};
        changed();
    }
    // An unchanged value must do nothing, or a repeated call would restart the poll and reset its
    // count. The field is set before restartPoll because a QCoro task starts running at once and
    // pollLoop reads isPairing first. With false, the old loop is cancelled and the new one ends
    // immediately.
    void setPairing(bool value, const std::shared_ptr<State>& self)
    {
        if (isPairing == value)
            return;
        isPairing = value;
        restartPoll(self);
        updateFooterActions();
    }
    void restartPoll(const std::shared_ptr<State>& self)
    {
        if (poll)
            poll->cancel();
        poll.emplace();
        pollRefreshes = 0;
        poll->setTask(pollLoop(self, poll->flag()));
    }
    void stopPoll()
    {
        if (poll)
            poll->cancel();
    }

    // One read of the pairing flag for a given device. The manager is held for the length of the
    // read, the state is not.
    static QCoro::Task<void> refresh(std::weak_ptr<State> weak, std::string fguid, OnboardingTask::CancelFlag cancelled)
    {
        std::shared_ptr<OnboardingManager> m;
        if (auto self = weak.lock())
            m = self->manager.lock();
        if (!m)
            co_return;
        // Named before the await: g++ 12 destroys temporaries of a co_await expression twice.
        QCoro::Task<void> read = m->refreshTracking(fguid, cancelled);
        co_await std::move(read);
        auto self = weak.lock();
        // The set-up queue may have moved to another device during the read; the answer then says
        // nothing about the one on screen.
        if (!self || !self->isCurrent(fguid))
            co_return;
        // If the poll made this refresh, setPairing(false) cancels that very poll, and pollLoop
        // leaves at its check after the await.
        if (m->tracking().isPaired)
            self->setPairing(false, self);
        // Needed even when setPairing changed nothing: the paired flag may have turned while
        // isPairing was already false, and "Skip" must still become "Next".
        self->updateFooterActions();
    }
    static QCoro::Task<void> pollLoop(std::weak_ptr<State> weak, OnboardingTask::CancelFlag cancelled)
    {
        std::string fguid;
        // The clock and the device id are taken once and the strong pointers dropped at the end of
        // the block, so a sleeping poll keeps neither the state nor the manager alive.
        std::shared_ptr<const platform::dispatch::TimeSource> clock;
        {
            auto self = weak.lock();
            if (!self || !self->isPairing)
                co_return;
            auto fguidNow = self->currentFguid();
            auto m = self->manager.lock();
            if (!fguidNow || !m)
                co_return;
            fguid = *fguidNow;
            clock = m->timeSource();
        }
        using platform::dispatch::TimeBase;
        // Also catches a cancel that came during the pause, before another refresh starts.
        while (!*cancelled) {
            {
                auto self = weak.lock();
                if (!self || !self->isPairing)
                    co_return;
                ++self->pollRefreshes;
            }
            QCoro::Task<void> pass = refresh(weak, fguid, cancelled);
            co_await std::move(pass);
            if (*cancelled)
                co_return;
            // Counted from the end of a pass, so passes never overlap: one that takes 1 second is
            // followed by the next 3 seconds after it began.
            const auto deadline = clock->now(TimeBase::Continuous) + pollInterval;
            auto pause = pauseUntil(clock, TimeBase::Continuous, deadline);
            co_await pause;
        }
    }
    static QCoro::Task<void> start(std::weak_ptr<State> weak)
    {
        std::string fguid;
        std::shared_ptr<OnboardingManager> m;
        {
            auto self = weak.lock();
            if (!self)
                co_return;
            auto current = self->currentFguid();
            m = self->manager.lock();
            if (!current || !m)
                co_return;
            fguid = *current;
            // Set before the request goes out, so the footer is disabled and an old error is gone
            // while it runs.
            self->inFlight = true;
            self->errorMessage.reset();
            self->updateFooterActions();
        }
        QCoro::Task<OnboardingManager::UpdateResult> request = m->setTrackingEnabled(true, fguid);
        auto result = co_await std::move(request);
        if (auto self = weak.lock()) {
            if (result) {
                if (self->isCurrent(fguid)) {
                    // Starts the poll, whose first pass runs at once. The refresh below is an
                    // extra one with an empty flag, not tied to the poll, and is not counted in
                    // pollRefreshes.
                    self->setPairing(true, self);
                    QCoro::Task<void> once = refresh(weak, fguid, {});
                    co_await std::move(once);
                }
            } else {
                self->setPairing(false, self);
                // Not published here; the updateFooterActions below does that.
                self->errorMessage = result.error().localizedDescription();
            }
        }
        if (auto self = weak.lock()) {
            self->inFlight = false;
            self->updateFooterActions();
        }
    }
    // Takes the manager as a strong pointer, so the request is sent and its result recorded even
    // when the page's state has gone.
    static QCoro::Task<void> stop(std::weak_ptr<State> weak, std::shared_ptr<OnboardingManager> m, std::string fguid)
    {
        if (auto self = weak.lock()) {
            self->inFlight = true;
            self->updateFooterActions();
        }
        QCoro::Task<OnboardingManager::UpdateResult> request = m->setTrackingEnabled(false, fguid);
        auto result = co_await std::move(request);
        const auto current = m->setupQueueDevice();
        // Asked of the manager rather than of the state, which may no longer exist.
        const bool stillCurrent = current && current->fguid == fguid;
        if (result && stillCurrent)
            m->setTracking({.isPaired = false});
        if (auto self = weak.lock()) {
            if (result) {
                if (stillCurrent) {
                    self->errorMessage.reset();
                    self->setPairing(false, self);
                }
            } else {
                // isPairing stays as it was: if the disable request failed, a running poll goes on
                // and the error appears beside it.
                self->errorMessage = result.error().localizedDescription();
            }
            self->inFlight = false;
            self->updateFooterActions();
        }
    }
};

OnboardingTrackingModel::OnboardingTrackingModel(std::weak_ptr<OnboardingManager> manager)
    : state_(std::make_shared<State>())
{
    state_->manager = std::move(manager);
    state_->owner = this;
    state_->items = {
        L10n::text("ONBOARDING_TRACKING_STEP_FIND_APP",
                   "Click the button below to make Tessuk discoverable, and place it next to your phone on a flat surface", ""),
        L10n::text("ONBOARDING_TRACKING_STEP_ADD_ITEM",
                   "Apple: Launch the Find My app on your phone, navigate to Items, tap + and select Add Other Item", ""),
        L10n::text("ONBOARDING_TRACKING_STEP_DISCOVERABLE",
                   "Google: Wait for the pop-up on your phone, and follow the instructions on the screen", ""),
    };
}

OnboardingTrackingModel::~OnboardingTrackingModel()
{
    // The poll is cancelled first, then the owner cleared, so work that still holds the state
    // finds nobody to notify.
    state_->stopPoll();
    state_->owner = nullptr;
}

const std::vector<std::string>& OnboardingTrackingModel::items() const { return state_->items; }

// The manager's flag wins over isPairing, so the page shows paired even before pairedChanged has
// ended the wait.
OnboardingTrackingModel::Face OnboardingTrackingModel::face() const
{
    auto m = state_->manager.lock();
    if (m && m->tracking().isPaired)
        return Face::paired;
    return state_->isPairing ? Face::pairing : Face::idle;
}

bool OnboardingTrackingModel::isPairing() const { return state_->isPairing; }
bool OnboardingTrackingModel::isTrackingActionInFlight() const { return state_->inFlight; }
const std::optional<std::string>& OnboardingTrackingModel::errorMessage() const { return state_->errorMessage; }
const std::vector<OnboardingStepAction>& OnboardingTrackingModel::footerActions() const { return state_->footerActions; }
int OnboardingTrackingModel::pollRefreshes() const { return state_->pollRefreshes; }

void OnboardingTrackingModel::appeared()
{
    state_->updateFooterActions();
    if (auto fguid = state_->currentFguid())
        state_->requests.push_back(State::refresh(state_, *fguid, {}));
    // isPairing survives disappeared(), so coming back resumes an unfinished wait; when nothing is
    // awaited, the new loop ends at once.
    state_->restartPoll(state_);
}

void OnboardingTrackingModel::disappeared() { state_->stopPoll(); }

void OnboardingTrackingModel::pairedChanged(bool isPaired)
{
    if (isPaired)
        state_->setPairing(false, state_);
    state_->updateFooterActions();
}

QCoro::Task<void> OnboardingTrackingModel::startPairing() { return State::start(state_); }

// Leaves isPairing alone: the page keeps waiting until the disable request has succeeded.
void OnboardingTrackingModel::cancelPairing()
{
    auto m = state_->manager.lock();
    auto fguid = state_->currentFguid();
    if (!m || !fguid)
        return;
    state_->requests.push_back(State::stop(state_, std::move(m), *fguid));
}

}  // namespace quiven
