/*
 * Waits for an e-mail address to be confirmed by repeated sign-in checks and finishes the page
 * when one succeeds. The model forwards to a shared State that the running coroutines hold, so a
 * check can outlast the model; a null owner tells it that the page has gone. appeared, a changed
 * address and a failed Retry lead to startAutomatic, which stops the former AutomaticRun before it
 * begins another. Success of either kind of check goes through State::confirmed. appeared must
 * come first, since managerChanged starts no check before it.
 */
#include "onboarding/pages/ConfirmationEmailModel.h"

#include "account/UserAccountManager.h"
#include "driverclient/CompletionAwaiter.h"
#include "foundation/L10n.h"
#include "onboarding/OnboardingManager.h"
#include "onboarding/OnboardingPause.h"
#include "platform/dispatch/TimeSource.h"

#include <utility>

namespace quiven {

namespace {

// One run of the automatic check: what stops it, and who waits for its end.
struct AutomaticRun {
    std::string email;
    std::shared_ptr<bool> stopped = std::make_shared<bool>(false);
    std::shared_ptr<OnboardingPauseWake> wake = std::make_shared<OnboardingPauseWake>();
    bool ended = false;
    std::function<void()> onEnd;

    // The flag goes up before the wake, so a coroutine resumed from its pause already reads it as
    // stopped. Stopping only asks: the run is over once end() has been called.
    void stop()
    {
        *stopped = true;
        wake->wake();
    }
    void end()
    {
        ended = true;
        if (auto waiting = std::exchange(onEnd, nullptr))
            waiting();
    }
};

}  // namespace

struct ConfirmationEmailModel::State {
    std::weak_ptr<OnboardingManager> manager;
    Finish finish;
    ConfirmationEmailModel* owner = nullptr;
    bool isCheckingConfirmation = true;
    std::optional<std::string> confirmationErrorMessage;
    std::vector<OnboardingStepAction> footerActions;
    bool appeared = false;
    bool finished = false;
    // True from an accepted Retry until its attempt ends. It turns away a second Retry and keeps
    // managerChanged from starting an automatic check beside the first.
    bool retrying = false;
    std::shared_ptr<AutomaticRun> automatic;
    // The address the automatic check last started with.
    std::optional<std::string> key;

    bool gone() const { return owner == nullptr; }
    void changed()
    {
        if (owner && owner->onChange)
            owner->onChange();
    }
    std::string displayedEmailAddress() const
    {
        auto m = manager.lock();
        if (!m)
            return {};
        std::string kept = m->confirmationEmailAddress();
        if (!kept.empty())
            return kept;
        if (m->userAccountManager())
            if (auto account = m->userAccountManager()->currentAccount())
                return account->email();
        return {};
    }
    // Sets finished before calling out, so an onChange or finish that leads back here, or a second
    // success, cannot finish the page twice. The calling coroutine's pointer keeps this State
    // alive even if finish destroys the model.
    void confirmed()
    {
        if (finished || gone())
            return;
        finished = true;
        isCheckingConfirmation = false;
        changed();
        if (finish)
            finish(std::nullopt);
    }
    void stopAutomatic()
    {
        if (auto run = std::exchange(automatic, nullptr))
            run->stop();
    }

    // After a Retry's attempt the check waits its pause first, keeping the cadence of attempts.
    static void startAutomatic(const std::shared_ptr<State>& state, bool pauseFirst = false)
    {
        state->stopAutomatic();
        if (state->gone() || state->finished)
            return;
        const std::string email = state->displayedEmailAddress();
        // Recorded even when empty: managerChanged compares with it, so an address that stays
        // empty does not start this over at each notice.
        state->key = email;
        auto run = std::make_shared<AutomaticRun>();
        run->email = email;
        state->automatic = run;
        if (email.empty()) {
            // Nothing to sign in with: no check runs, so nothing is shown as waiting.
            state->isCheckingConfirmation = false;
            run->end();
            state->changed();
            return;
        }
        state->isCheckingConfirmation = true;
        state->changed();
        // Nobody keeps the task: it runs to its end, holding the state.
        (void)automaticCheck(state, run, pauseFirst);
    }

    // Takes both pointers by value because the frame must own them across its suspensions;
    // references to the caller's variables could dangle after the first one.
    static QCoro::Task<void> automaticCheck(std::shared_ptr<State> state, std::shared_ptr<AutomaticRun> run,
                                            bool pauseFirst)
    {
        auto m = state->manager.lock();
        if (m && pauseFirst) {
            const auto source = m->timeSource();
            m.reset();
            // The deadline counts from this moment: with a pause of 4 seconds, a Retry that failed
            // at second 10 is followed by an automatic attempt at second 14.
            auto pause = pauseUntil(source, platform::dispatch::TimeBase::Continuous,
                                    source->now(platform::dispatch::TimeBase::Continuous) +
                                        OnboardingManager::confirmationPause,
                                    run->wake);
            co_await pause;
            // A run stopped during its pause leaves m empty, so it ends below without an attempt,
            // just as when the manager has gone.
            if (!*run->stopped)
                m = state->manager.lock();
        }
        if (!m) {
            run->end();
            co_return;
        }
        QCoro::Task<bool> checking = m->checkEmailConfirmation(run->email, true, run->stopped, run->wake);
        m.reset();
        const bool ok = co_await std::move(checking);
        run->end();
        if (ok) {
            state->confirmed();
            co_return;
        }
        // The failure of a stopped or replaced run must not touch the page: it would end the
        // waiting display of the run or Retry that took over.
        if (*run->stopped || state->gone() || state->automatic != run)
            co_return;
        // The check gave up by itself (at its bound, or without a kept password): the page stops
        // waiting and says so; Retry starts it again.
        state->automatic.reset();
        state->isCheckingConfirmation = false;
        state->confirmationErrorMessage = notConfirmedText();
        state->changed();
    }

    static QCoro::Task<void> retry(std::shared_ptr<State> state)
    {
        if (state->finished || state->gone() || state->retrying)
            co_return;
        const std::string email = state->displayedEmailAddress();
        if (email.empty())
            co_return;
        state->retrying = true;
        state->confirmationErrorMessage.reset();
        state->isCheckingConfirmation = true;
        state->changed();
        // Never beside an attempt of the automatic check: it stops first (a pause ends at once,
        // an attempt under way is waited for, and its success counts).
        if (auto run = std::exchange(state->automatic, nullptr)) {
            run->stop();
            if (!run->ended) {
                // Resumed through onEnd. automaticCheck calls end() both without a manager and
                // after its check, whatever the result; a new exit there must do so too, or this
                // wait never ends.
                CompletionAwaiter<void> ended("confirmation check end", [run](ErrorCompletion done) {
                    run->onEnd = [done = std::move(done)] { done(std::nullopt); };
                });
                co_await ended;
            }
        }
        if (state->finished || state->gone()) {
            state->retrying = false;
            co_return;
        }
        auto m = state->manager.lock();
        if (!m) {
            state->retrying = false;
            co_return;
        }
        // No stop flag or wake goes along, so the destructor's stop does not reach this attempt;
        // the page is looked at again after it.
        QCoro::Task<bool> once = m->checkEmailConfirmation(email, false);
        m.reset();
        const bool ok = co_await std::move(once);
        state->retrying = false;
        if (ok) {
            state->confirmed();
            co_return;
        }
        if (state->gone() || state->finished)
            co_return;
        // startAutomatic leaves this message in place, so the page can say so while it waits
        // again. It also reads the address anew, which covers a change that managerChanged passed
        // over during the Retry.
        state->confirmationErrorMessage = notConfirmedText();
        startAutomatic(state, true);
    }
};

ConfirmationEmailModel::ConfirmationEmailModel(std::weak_ptr<OnboardingManager> manager, Finish finish)
    : state_(std::make_shared<State>())
{
    state_->manager = std::move(manager);
    state_->finish = std::move(finish);
    state_->owner = this;
}

ConfirmationEmailModel::~ConfirmationEmailModel()
{
    // Cleared before stopping, so whatever the stop sets off finds the page gone and calls neither
    // onChange nor finish.
    state_->owner = nullptr;
    state_->stopAutomatic();
}

bool ConfirmationEmailModel::isCheckingConfirmation() const { return state_->isCheckingConfirmation; }
const std::optional<std::string>& ConfirmationEmailModel::confirmationErrorMessage() const
{
    return state_->confirmationErrorMessage;
}
const std::vector<OnboardingStepAction>& ConfirmationEmailModel::footerActions() const { return state_->footerActions; }
std::string ConfirmationEmailModel::displayedEmailAddress() const { return state_->displayedEmailAddress(); }
bool ConfirmationEmailModel::hasFinished() const { return state_->finished; }
bool ConfirmationEmailModel::isRetrying() const { return state_->retrying; }

bool ConfirmationEmailModel::showsTitleAndBody() const
{
    auto m = state_->manager.lock();
    return !m || !m->deviceSetup().usedDeviceTokenForRegister;
}

std::string ConfirmationEmailModel::titleText() const
{
    return L10n::text("ONBOARDING_CONFIRMATION_EMAIL_SENT", "Confirmation Email Sent", "");
}

std::string ConfirmationEmailModel::bodyText() const
{
    return L10n::text("ONBOARDING_CONFIRMATION_EMAIL_BODY",
                      "We've sent a confirmation email to %@. Please check your inbox (and spam folder, just in "
                      "case!) for a message from us.",
                      "", {displayedEmailAddress()});
}

std::string ConfirmationEmailModel::waitingText() const
{
    return L10n::text("ONBOARDING_CONFIRMATION_EMAIL_WAITING", "Waiting for account activation", "");
}

std::string ConfirmationEmailModel::notConfirmedText()
{
    return L10n::text("ONBOARDING_CONFIRMATION_EMAIL_NOT_CONFIRMED",
                      "Email is not confirmed yet. Please check your inbox and try again.", "");
}

void ConfirmationEmailModel::appeared()
{
    if (state_->appeared)
        return;
    state_->appeared = true;
    state_->footerActions.clear();
    State::startAutomatic(state_);
    state_->changed();
}

void ConfirmationEmailModel::managerChanged()
{
    State& s = *state_;
    // After a check has given up, key still equals the address, so a manager notice alone does not
    // start it again; a different address does.
    if (s.appeared && !s.finished && !s.retrying && s.key != s.displayedEmailAddress())
        State::startAutomatic(state_);
    s.changed();
}

QCoro::Task<void> ConfirmationEmailModel::retryConfirmation() { return State::retry(state_); }

}  // namespace quiven
