// The sign-in page: the e-mail address and password as typed, which field has the focus, whether
// a sign-in runs, the error line and the one footer action (Skip, withdrawn while a sign-in
// runs). A sign-in goes to the manager with both texts as typed; any failure reads as invalid
// credentials, and typing in either field clears it. The account link leads to registration.
//
// The state lives in a shared block that the sign-in's task holds; a sign-in that ends after the
// page went changes nothing and moves no step. No widgets. Main thread only.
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

class SignInModel {
public:
    enum class Field { email, password };
    enum class LoadingState { signinin, signinfailed };

    struct ConnectError {
        enum class Kind { genericError, invalidCredentials, invalidEmail };
        Kind kind = Kind::invalidCredentials;
        // genericError's own text.
        std::string message;
        static ConnectError invalidCredentials() { return {Kind::invalidCredentials, {}}; }
        bool operator==(const ConnectError& other) const
        {
            return kind == other.kind && (kind != Kind::genericError || message == other.message);
        }
    };

    using Finish = std::function<void(std::optional<OnboardingStep::StepType>)>;

    SignInModel(std::weak_ptr<OnboardingManager> manager, Finish finish = {});
    ~SignInModel();
    SignInModel(const SignInModel&) = delete;
    SignInModel& operator=(const SignInModel&) = delete;

    const std::string& emailField() const;
    const std::string& passwordField() const;
    // A change clears the error and the loading state.
    void setEmailField(std::string text);
    void setPasswordField(std::string text);
    const std::optional<Field>& focusedField() const;
    void setFocusedField(std::optional<Field> field);
    const std::optional<LoadingState>& loadingState() const;
    const std::optional<ConnectError>& errorState() const;
    const std::vector<OnboardingStepAction>& footerActions() const;

    // The error line's text; none without an error.
    std::optional<std::string> errorMessage() const;
    // Neither field is empty (blanks count).
    bool canSignIn() const;
    // A sign-in runs: the page takes no input and offers no footer action.
    bool isSigningIn() const;

    // The page came into view: the focus to the e-mail field, Skip in the footer.
    void appeared();
    // The "Sign in" button's action.
    QCoro::Task<void> signIn();
    void updateFooterActions();
    // The account link: the focus cleared, then the registration step.
    void showCreateAccount();

    // Told after every change of what the page shows.
    std::function<void()> onChange;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quiven
