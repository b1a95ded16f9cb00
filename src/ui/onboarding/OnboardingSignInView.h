// The sign-in page of the onboarding window: the cloud logo, the registration title with its link
// to the cloud portal, the e-mail and password fields (at most 320 wide) with the password-reset
// link, and at the foot the error line, the "Sign in" button and the line that leads to
// registration. While a sign-in runs the page takes no input. Its state is SignInModel's.
//
// Object names, for whoever drives the page: the fields "email" and "password", the buttons
// "signIn", "forgotPassword" and "createAccount", the error line "signInError"; the footer's
// Skip is the step action "skip_action".
#pragma once

#include "onboarding/pages/SignInModel.h"
#include "ui/onboarding/LabeledField.h"
#include "ui/onboarding/OnboardingPages.h"

#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace quiven {

class OnboardingButton;
class OnboardingErrorRow;
class OnboardingTitleText;

class OnboardingSignInView : public QWidget {
public:
    using Field = SignInModel::Field;

    explicit OnboardingSignInView(std::weak_ptr<OnboardingManager> manager, OnboardingPages::Finish finish = {},
                                  QWidget* parent = nullptr);
    ~OnboardingSignInView() override;

    SignInModel& model() { return model_; }
    LabeledField<Field>* field(Field id) const { return id == Field::email ? email_ : password_; }
    OnboardingTitleText* titleText() const { return title_; }
    OnboardingErrorRow* errorRow() const { return error_; }
    OnboardingButton* signInButton() const { return signIn_; }
    QPushButton* forgotPasswordLink() const { return forgot_; }
    QPushButton* createAccountLink() const { return create_; }
    QLabel* logo() const { return logo_; }

    // The password-reset link: its address opened in the default browser, when it is one.
    void openPasswordReset();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    std::weak_ptr<OnboardingManager> manager_;
    SignInModel model_;
    std::shared_ptr<BoundState<std::optional<Field>>> focus_;
    std::shared_ptr<BoundState<QString>> emailText_, passwordText_;
    QLabel* logo_ = nullptr;
    OnboardingTitleText* title_ = nullptr;
    LabeledField<Field>* email_ = nullptr;
    LabeledField<Field>* password_ = nullptr;
    QPushButton* forgot_ = nullptr;
    OnboardingErrorRow* error_ = nullptr;
    OnboardingButton* signIn_ = nullptr;
    QPushButton* create_ = nullptr;
    bool appeared_ = false;
};

}  // namespace quiven
