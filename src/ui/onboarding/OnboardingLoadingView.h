// The onboarding window's waiting screen: an endless bar over one line of text in the middle of
// its area. With a custom message it shows that text as given (empty too); without one it names
// the model of the queue's current device, and follows that device while it is on screen.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractAnimation;
class QLabel;
class QProgressBar;

namespace quiven {

class OnboardingManager;

class OnboardingLoadingView : public QWidget {
public:
    OnboardingLoadingView(std::weak_ptr<OnboardingManager> manager, std::optional<QString> customMessage,
                          QWidget* parent = nullptr);

    // The text shown now.
    QString message() const;
    QLabel* messageLabel() const { return label_; }
    QProgressBar* bar() const { return bar_; }

    // Its own fade for the moments a host puts it in or takes it out: ease-in-out over 0.1 s.
    // Fading in shows it; fading out hides it at the end and then runs `done`. The animation
    // belongs to the view.
    QAbstractAnimation* fadeIn();
    QAbstractAnimation* fadeOut(std::function<void()> done = {});
    // The endless bar of the onboarding's waiting states, tinted QuivenPurple.
    static QProgressBar* makeBar(QWidget* parent);

    // The widest the bar and the text get.
    static constexpr int maximumBlockWidth = 320;
    static constexpr int fadeMilliseconds = 100;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    std::weak_ptr<OnboardingManager> manager_;
    std::optional<QString> customMessage_;
    QWidget* block_;
    QProgressBar* bar_;
    QLabel* label_;
};

}  // namespace quiven
