#include "onboarding/pages/SignInModel.h"

#include "foundation/L10n.h"
#include "onboarding/OnboardingManager.h"
#include "onboarding/WipedText.h"
#include "onboarding/pages/AccountPageTexts.h"

#include <utility>

namespace quiven {

struct SignInModel::State {
    std::weak_ptr<OnboardingManager> manager;
    Finish finish;
    SignInModel* owner = nullptr;
    std::string emailField;
    std::string passwordField;
    std::optional<Field> focusedField;
    std::optional<LoadingState> loadingState;
    std::optional<ConnectError> errorState;
    std::vector<OnboardingStepAction> footerActions;

    ~State() { wipeText(passwordField); }

    void changed()
    {
        if (owner && owner->onChange)
            owner->onChange();
    }
    void updateFooterActions()
    {
        footerActions = {AccountPageTexts::skipAction()};
    }
    // Writes the loading state and reacts to a change of it: no footer action while signing in.
    void setLoadingState(std::optional<LoadingState> value)
    {
        if (loadingState == value)
            return;
        loadingState = value;
        if (value == LoadingState::signinin)
            footerActions.clear();
        else
            updateFooterActions();
    }
    void edited()
    {
        errorState.reset();
        setLoadingState(std::nullopt);
        changed();
    }

    static QCoro::Task<void> signIn(std::shared_ptr<State> state)
    {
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
        if (!manager)
            co_return;
        state->focusedField.reset();
        state->errorState.reset();
        state->setLoadingState(LoadingState::signinin);
        state->changed();
        QCoro::Task<OnboardingManager::SignInResult> signingIn =
            manager->signIn(state->emailField, state->passwordField);
        manager.reset();
        const OnboardingManager::SignInResult result = co_await std::move(signingIn);
        // The page went meanwhile: nothing is left to show, and the window moved on its own.
        if (!state->owner)
            co_return;
        if (result) {
            state->setLoadingState(std::nullopt);
            state->changed();
            if (state->finish)
                state->finish(std::nullopt);
            co_return;
        }
        // Whatever went wrong reads the same to the user, and nothing of it is kept.
        state->setLoadingState(LoadingState::signinfailed);
        state->errorState = ConnectError::invalidCredentials();
        state->setLoadingState(std::nullopt);
        state->changed();
    }
};

SignInModel::SignInModel(std::weak_ptr<OnboardingManager> manager, Finish finish) : state_(std::make_shared<State>())
{
    state_->manager = std::move(manager);
    state_->finish = std::move(finish);
    state_->owner = this;
}

SignInModel::~SignInModel() { state_->owner = nullptr; }

const std::string& SignInModel::emailField() const { return state_->emailField; }
const std::string& SignInModel::passwordField() const { return state_->passwordField; }

void SignInModel::setEmailField(std::string text)
{
    if (text == state_->emailField)
        return;
    state_->emailField = std::move(text);
    state_->edited();
}

void SignInModel::setPasswordField(std::string text)
{
    if (text == state_->passwordField)
        return;
    wipeText(state_->passwordField);
    state_->passwordField = std::move(text);
    state_->edited();
}

const std::optional<SignInModel::Field>& SignInModel::focusedField() const { return state_->focusedField; }

void SignInModel::setFocusedField(std::optional<Field> field)
{
    if (field == state_->focusedField)
        return;
    state_->focusedField = field;
    state_->changed();
}

const std::optional<SignInModel::LoadingState>& SignInModel::loadingState() const { return state_->loadingState; }
const std::optional<SignInModel::ConnectError>& SignInModel::errorState() const { return state_->errorState; }
const std::vector<OnboardingStepAction>& SignInModel::footerActions() const { return state_->footerActions; }

std::optional<std::string> SignInModel::errorMessage() const
{
    if (!state_->errorState)
        return std::nullopt;
    switch (state_->errorState->kind) {
    case ConnectError::Kind::invalidCredentials:
        return L10n::text("ONBOARDING_SIGNIN_INVALID_CREDENTIALS", "You have entered invalid credentials", "");
    case ConnectError::Kind::invalidEmail:
        return L10n::text("ONBOARDING_SIGNIN_INVALID_EMAIL", "You have entered an invalid email address", "");
    case ConnectError::Kind::genericError:
        return state_->errorState->message;
    }
    return std::nullopt;
}

bool SignInModel::canSignIn() const { return !state_->emailField.empty() && !state_->passwordField.empty(); }
bool SignInModel::isSigningIn() const { return state_->loadingState == LoadingState::signinin; }

void SignInModel::appeared()
{
    state_->focusedField = Field::email;
    state_->updateFooterActions();
    state_->changed();
}

QCoro::Task<void> SignInModel::signIn() { return State::signIn(state_); }

void SignInModel::updateFooterActions()
{
    state_->updateFooterActions();
    state_->changed();
}

void SignInModel::showCreateAccount()
{
    state_->focusedField.reset();
    state_->changed();
    if (state_->finish)
        state_->finish(OnboardingStep::StepType::registerAccount);
}

}  // namespace quiven
