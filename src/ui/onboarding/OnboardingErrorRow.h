// One error message under an onboarding step's form: a plain red line, or a dark capsule banner
// with an optional close button. With no message the row can keep the height of one line so that
// the form does not move when an error comes or goes. The row holds no state of its own: its
// owner passes the message anew (setMessage) and clears it when the user closes the banner.
// Main thread only.
#pragma once

#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace quiven {

class OnboardingErrorRow : public QWidget {
public:
    static constexpr double defaultFontSize = 11;
    static constexpr double defaultAnimationDuration = 0.2;

    OnboardingErrorRow(std::optional<QString> message, std::optional<double> fontSize, bool preservesHeight,
                       double animationDuration, bool usesCapsule, std::function<void()> onDismiss,
                       QWidget* parent = nullptr);
    // The defaults: 11 points, height kept, 0.2 s fades, the plain line.
    OnboardingErrorRow(std::optional<QString> message, std::function<void()> onDismiss, QWidget* parent = nullptr);

    const std::optional<QString>& message() const { return message_; }
    // Absent to present fades the message in, present to absent fades it out; another present
    // text within the same look shows at once.
    void setMessage(std::optional<QString> message);

    std::optional<double> fontSize() const { return fontSize_; }
    void setFontSize(std::optional<double> size);
    bool preservesHeight() const { return preservesHeight_; }
    void setPreservesHeight(bool keep);
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
    bool usesCapsule() const { return usesCapsule_; }
    void setUsesCapsule(bool capsule);
    bool hasDismissAction() const { return bool(onDismiss_); }
    void setOnDismiss(std::function<void()> action);

    // The system font of the size (11 when absent), regular.
    QFont rowFont() const;

    // What is shown now: the plain line, the banner, the hidden placeholder, or nothing.
    enum class Look { plain, capsule, placeholder, none };
    Look look() const;

    QLabel* plainLabel() const { return plain_; }
    QWidget* banner() const { return banner_; }
    QLabel* bannerLabel() const { return bannerLabel_; }
    // The banner's close button; null when it has none (no action, or the plain look).
    QToolButton* closeButton() const;
    QLabel* placeholder() const { return placeholder_; }

    // Nothing when there is nothing to show; else what the shown look takes.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

private:
    void rebuild(Look before);
    QWidget* viewOf(Look look) const;

    std::optional<QString> message_;
    std::optional<double> fontSize_;
    bool preservesHeight_;
    double animationDuration_;
    bool usesCapsule_;
    std::function<void()> onDismiss_;

    QWidget* plainHolder_;
    QLabel* plain_;
    QWidget* bannerHolder_;
    QWidget* banner_;
    QLabel* bannerLabel_;
    QToolButton* close_;
    QLabel* placeholder_;
};

}  // namespace quiven
