// The tracking page of the portable model: the explanation with the two networks' logos and three
// numbered instructions, an error line that keeps its height, and the action area of the face
// (the "Enable Find My" button, the pairing row with its cancel button, or "Pairing complete").
// Its state is OnboardingTrackingModel's. It never calls its finish handler.
#pragma once

#include "onboarding/pages/OnboardingTrackingModel.h"
#include "ui/onboarding/OnboardingPages.h"

#include <QtWidgets/QWidget>

#include <memory>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace quiven {

class OnboardingButton;

class OnboardingTrackingView : public QWidget {
public:
    OnboardingTrackingView(std::weak_ptr<OnboardingManager> manager, OnboardingPages::Finish finish = {},
                           QWidget* parent = nullptr);
    ~OnboardingTrackingView() override;

    OnboardingTrackingModel& model() { return model_; }
    QLabel* errorLabel() const { return error_; }
    OnboardingButton* enableButton() const { return enable_; }
    QToolButton* cancelButton() const { return cancel_; }
    // The face on screen: 0 idle, 1 pairing, 2 paired.
    int shownFace() const;
    QList<QLabel*> numberLabels() const { return numbers_; }
    QList<QLabel*> instructionLabels() const { return instructions_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void evaluate();

    std::weak_ptr<OnboardingManager> manager_;
    OnboardingPages::Finish finish_;
    OnboardingTrackingModel model_;
    bool lastPaired_ = false;
    QLabel* error_;
    QStackedWidget* faces_;
    OnboardingButton* enable_;
    QToolButton* cancel_;
    QList<QLabel*> numbers_;
    QList<QLabel*> instructions_;
};

}  // namespace quiven
