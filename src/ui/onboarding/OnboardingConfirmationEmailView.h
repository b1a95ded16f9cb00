// The confirmation e-mail page of the onboarding window: the title and the body naming the
// address (left out when the registration was made with the device's own token), the waiting
// row with its activity indicator while a check runs, and the Retry group (the error line, which
// takes no room without a message, over the 160-wide Retry button). Its state is
// ConfirmationEmailModel's; it follows every change the manager publishes.
//
// Object names, for whoever drives the page: "confirmationTitle", "confirmationBody",
// "confirmationWaiting" (the row), "confirmationIndicator", "confirmationError" and the button
// "retryConfirmation".
#pragma once

#include "onboarding/pages/ConfirmationEmailModel.h"
#include "ui/onboarding/OnboardingPages.h"

#include <QtWidgets/QWidget>

#include <memory>

class QLabel;

namespace quiven {

class OnboardingButton;
class OnboardingErrorRow;

namespace kit {
class SpinningProgressIndicator;
}

class OnboardingConfirmationEmailView : public QWidget {
public:
    explicit OnboardingConfirmationEmailView(std::weak_ptr<OnboardingManager> manager,
                                             OnboardingPages::Finish finish = {}, QWidget* parent = nullptr);
    ~OnboardingConfirmationEmailView() override;

    ConfirmationEmailModel& model() { return model_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* bodyLabel() const { return body_; }
    QWidget* waitingRow() const { return waiting_; }
    kit::SpinningProgressIndicator* indicator() const { return indicator_; }
    OnboardingErrorRow* errorRow() const { return error_; }
    OnboardingButton* retryButton() const { return retry_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    std::weak_ptr<OnboardingManager> manager_;
    ConfirmationEmailModel model_;
    QLabel* title_ = nullptr;
    QLabel* body_ = nullptr;
    QWidget* waiting_ = nullptr;
    kit::SpinningProgressIndicator* indicator_ = nullptr;
    OnboardingErrorRow* error_ = nullptr;
    OnboardingButton* retry_ = nullptr;
    bool appeared_ = false;
};

}  // namespace quiven
