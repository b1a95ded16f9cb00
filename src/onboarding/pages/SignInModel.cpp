/*
 * Holds the e-mail address and password and runs the sign-in as a coroutine that shares ownership
 * of them with the page. An edit clears the outcome of the last attempt. signIn moves the focus to
 * the first empty field or sends both texts to the manager, and then finishes the page or shows
 * one fixed failure text.
 */
#include "onboarding/pages/SignInModel.h"

#include "foundation/L10n.h"
#include "onboarding/OnboardingManager.h"
#include "onboarding/WipedText.h"
#include "onboarding/pages/AccountPageTexts.h"

#include <utility>

namespace quiven {

struct SignInModel::State : Core {
    State() : Core(LoadingState::signinin, LoadingState::signinfailed) {}
    // Runs once both the model and any running sign-in have let go, so the password is not wiped
    // under a request.
    ~State() { wipeText(passwordField); }

    std::string emailField;
    std::string passwordField;

    // Any edit removes the previous error along with the loading state, so a failure is not shown
    // beside text it no longer describes.
    void edited()
    {
        errorState.reset();
        setLoadingState(std::nullopt);
        changed();
    }

    static QCoro::Task<void> signIn(std::shared_ptr<State> state)
    {
        // Checked in form order: with both fields empty the focus goes to the e-mail address. No
        // loading state or error is set, as nothing was attempted.
        if (state->emailField.empty()) {
            state->focusedField = Field::email;
            state->changed();
            co_return;
        }
        if (state->passwordField.empty()) {
            state->focusedField = Field::password;
            state->changed();
            co_return;
        }
        auto manager = state->manager.lock();
        // Returns before the loading state is set, so there is nothing to undo.
        if (!manager)
            co_return;
        state->focusedField.reset();
        state->errorState.reset();
        state->setLoadingState(LoadingState::signinin);
        state->changed();
        QCoro::Task<OnboardingManager::SignInResult> signingIn =
            manager->signIn(state->emailField, state->passwordField);
        // Dropped before the wait so that this coroutine does not keep the manager alive.
        manager.reset();
        const OnboardingManager::SignInResult result = co_await std::move(signingIn);
        // The page went meanwhile: nothing is left to show, and the window moved on its own.
        if (state->pageGone())
            co_return;
        // Whatever went wrong reads the same to the user, and nothing of it is kept.
        if (result)
            state->succeeded(std::nullopt);
        else
            state->failedWith(ConnectError::invalidCredentials());
    }
};

SignInModel::SignInModel(std::weak_ptr<OnboardingManager> manager, Finish finish)
    : AccountForm(std::make_shared<State>(), std::move(manager), std::move(finish))
{
}

SignInModel::State& SignInModel::state() const { return static_cast<State&>(*core_); }

const std::string& SignInModel::emailField() const { return state().emailField; }
const std::string& SignInModel::passwordField() const { return state().passwordField; }

void SignInModel::setEmailField(std::string text)
{
    // Setting the same text again must not count as an edit, or it would clear an error still
    // being shown.
    if (text == state().emailField)
        return;
    state().emailField = std::move(text);
    state().edited();
}

void SignInModel::setPasswordField(std::string text)
{
    if (text == state().passwordField)
        return;
    // Overwritten before the assignment, which could otherwise release the old buffer with the
    // password in it.
    wipeText(state().passwordField);
    state().passwordField = std::move(text);
    state().edited();
}

// signIn itself reports only invalidCredentials; the other kinds have their texts here too, and
// genericError brings its own.
std::optional<std::string> SignInModel::errorMessage() const
{
    if (!state().errorState)
        return std::nullopt;
    switch (state().errorState->kind) {
    case ConnectError::Kind::invalidCredentials:
        return L10n::text("ONBOARDING_SIGNIN_INVALID_CREDENTIALS", "You have entered invalid credentials", "");
    case ConnectError::Kind::invalidEmail:
        return L10n::text("ONBOARDING_SIGNIN_INVALID_EMAIL", "You have entered an invalid email address", "");
    case ConnectError::Kind::genericError:
        return state().errorState->message;
    }
    return std::nullopt;
}

// The same two conditions under which signIn goes on to the manager instead of moving the focus.
bool SignInModel::canSignIn() const { return !state().emailField.empty() && !state().passwordField.empty(); }
bool SignInModel::isSigningIn() const { return state().loadingState == LoadingState::signinin; }

void SignInModel::appeared() { state().appeared(Field::email); }

QCoro::Task<void> SignInModel::signIn() { return State::signIn(std::static_pointer_cast<State>(core_)); }

void SignInModel::updateFooterActions() { resetFooterActions(); }

void SignInModel::showCreateAccount() { core_->leaveFor(OnboardingStep::StepType::registerAccount); }

}  // namespace quiven
