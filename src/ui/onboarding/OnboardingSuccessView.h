// The last page of a device's set-up: a green check, "Your drive is ready for data...", the
// model's links as bullet rows, and one footer action, "Close" or "Next device" (the state is
// OnboardingSuccessModel's). It never calls its finish handler.
#pragma once

#include "onboarding/OnboardingStates.h"
#include "onboarding/pages/OnboardingSuccessModel.h"
#include "ui/onboarding/OnboardingPages.h"

#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace quiven {

// A bullet glyph in a box of `bulletWidth` points at its trailing edge, 8 points before `content`.
class OnboardingBulletRow : public QWidget {
public:
    OnboardingBulletRow(QWidget* content, QString bullet = QStringLiteral("\u2022"), int bulletWidth = 16,
                        QWidget* parent = nullptr);
    QLabel* bulletLabel() const { return bullet_; }
    QWidget* content() const { return content_; }

private:
    QLabel* bullet_;
    QWidget* content_;
};

class OnboardingSuccessView : public QWidget {
public:
    OnboardingSuccessView(std::weak_ptr<OnboardingManager> manager, OnboardingPages::Finish finish = {},
                          QWidget* parent = nullptr);

    OnboardingSuccessModel& model() { return model_; }
    QLabel* titleLabel() const { return title_; }
    // The bullet rows in order.
    QList<OnboardingBulletRow*> rows() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void evaluate();
    void rebuildBullets();

    std::weak_ptr<OnboardingManager> manager_;
    OnboardingPages::Finish finish_;
    OnboardingSuccessModel model_;
    std::optional<OnboardingDeviceSetupState::TransitionState> lastTransition_;
    std::optional<DeviceType> shownType_;
    QLabel* title_;
    QWidget* list_;
    QVBoxLayout* listLayout_;
};

}  // namespace quiven
