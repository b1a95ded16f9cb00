// The sign-in page: the e-mail address and password as typed, which field has the focus, whether
// a sign-in runs, the error line and the one footer action (Skip, withdrawn while a sign-in
// runs). A sign-in goes to the manager with both texts as typed; any failure reads as invalid
// credentials, and typing in either field clears it. The account link leads to registration.
//
// The state lives in a shared block that the sign-in's task holds (AccountForm); a sign-in that
// ends after the page went changes nothing and moves no step. No widgets. Main thread only.
#pragma once

#include "onboarding/pages/AccountForm.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class OnboardingManager;

// The sign-in page's own kinds.
struct SignInKinds {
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
};

class SignInModel : public AccountForm<SignInKinds> {
public:
    SignInModel(std::weak_ptr<OnboardingManager> manager, Finish finish = {});

    const std::string& emailField() const;
    const std::string& passwordField() const;
    // A change clears the error and the loading state.
    void setEmailField(std::string text);
    void setPasswordField(std::string text);
    // The focus, the loading and error states and the footer are AccountForm's.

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

    struct State;

private:
    State& state() const;
};

}  // namespace quiven
