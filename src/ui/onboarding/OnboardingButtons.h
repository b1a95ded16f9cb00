// The onboarding window's own buttons: the wide light action button of a step's content, which
// runs asynchronous work with a spinner in place of its title, and the two looks of a footer
// button, each drawing one step action and handing the outcome of a click to the footer.
// Main thread only.
#pragma once

#include "onboarding/OnboardingStepAction.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QAbstractAnimation;
class QLabel;
class QShortcut;

namespace quiven {

namespace kit {
class SpinningProgressIndicator;
}

class OnboardingButton : public QWidget {
public:
    using Action = std::function<QCoro::Task<void>()>;

    // The spinner always stands in for the title while the work runs.
    OnboardingButton(QString title, QFont titleFont, Action action, QWidget* parent = nullptr);

    QString title() const { return title_; }
    bool hasOverlay() const { return true; }
    bool isRunning() const { return running_; }
    bool isHovering() const { return hovering_; }

    // The click: nothing while running; else running until the work returns. Returns at once.
    void click();

    QPushButton* button() const { return button_; }
    QLabel* titleLabel() const { return label_; }
    kit::SpinningProgressIndicator* spinner() const { return spinner_; }
    // "#f0f0f0" while hovered, "#e2e2e2" otherwise.
    QColor backgroundColor() const;
    // 0.8 while running.
    double opacity() const;

    static constexpr int height = 36;
    static constexpr qreal cornerRadius = 10;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setRunning(bool running);

    QString title_;
    Action action_;
    bool running_ = false;
    bool hovering_ = false;
    QPushButton* button_;
    QLabel* label_;
    kit::SpinningProgressIndicator* spinner_;
    QShortcut* returnKey_;
};

// One footer button over a step action: the title in the regular face at 14 points, disabled
// while the action is; the action's id is its object name (its accessibility identifier).
class FooterButton : public QPushButton {
public:
    using ResultCallback = std::function<void(OnboardingStepAction::Result)>;

    const OnboardingStepAction& stepAction() const { return stepAction_; }
    bool isHovering() const { return hovering_; }
    // White at 0.6 (transparent) or plain white (bordered) at rest, 0.4 while hovered.
    QColor textColor() const;

    // Runs the action's onClick; hands its outcome, or stay without one, to the callback when
    // there is one.
    void activate();
    // A new state of the same action (its id and look unchanged): title, enabled and what a
    // click runs.
    void setStepAction(OnboardingStepAction stepAction);
    bool isBordered() const { return bordered_; }

    // Fades the button in or out: after 0.05 s, ease-in-out over 0.15 s. The fade out hides the
    // button at its end and then runs `done`. The animation belongs to the button.
    QAbstractAnimation* fadeIn();
    QAbstractAnimation* fadeOut(std::function<void()> done = {});

    // The text's size (transparent), or the text 12 points wider each side in the bezel.
    QSize sizeHint() const override;

protected:
    FooterButton(OnboardingStepAction stepAction, ResultCallback action, bool bordered, QWidget* parent);
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QAbstractAnimation* fade(double to, std::function<void()> done);

    OnboardingStepAction stepAction_;
    ResultCallback action_;
    bool bordered_;
    bool hovering_ = false;
    // Where the pointer stood when the button appeared: a button put under a pointer that has
    // not moved since is not hovered until the pointer moves.
    std::optional<QPoint> appearedUnder_;
};

class TransparentButton : public FooterButton {
public:
    TransparentButton(OnboardingStepAction stepAction, ResultCallback action, QWidget* parent = nullptr)
        : FooterButton(std::move(stepAction), std::move(action), false, parent)
    {
    }
};

class BorderedButton : public FooterButton {
public:
    BorderedButton(OnboardingStepAction stepAction, ResultCallback action, QWidget* parent = nullptr)
        : FooterButton(std::move(stepAction), std::move(action), true, parent)
    {
    }
};

}  // namespace quiven
