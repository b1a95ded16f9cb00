// The row of dots in the onboarding footer: one per step of the flow, with a white highlight on
// the current step's dot that slides to the next one on a spring. Display only.
#pragma once

#include <QtCore/QAbstractAnimation>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <cstdint>

class QPainter;

namespace quiven {

// A damped oscillator of natural period `response` seconds and damping ratio `damping`, carrying
// a value from where it is (with its velocity) to a target. Driven by the animation clock, so
// tests set its time.
class SpringAnimation : public QAbstractAnimation {
public:
    SpringAnimation(double response, double damping, QObject* parent = nullptr);

    // Starts over from `from` moving at `velocity` (units per second) towards `to`.
    void retarget(double from, double velocity, double to);
    double value() const { return value_; }
    double velocity() const { return velocity_; }
    double target() const { return to_; }
    int duration() const override { return durationMs_; }

    double response() const { return response_; }
    double damping() const { return damping_; }
    // The value `seconds` after the start of the current motion.
    double valueAt(double seconds) const;
    double velocityAt(double seconds) const;

protected:
    void updateCurrentTime(int ms) override;

private:
    double response_;
    double damping_;
    double from_ = 0;
    double v0_ = 0;
    double to_ = 0;
    double value_ = 0;
    double velocity_ = 0;
    int durationMs_ = 0;
};

class OnboardingStepsIndicator : public QWidget {
public:
    static constexpr double dotSize = 8;
    static constexpr double spacing = 4;
    static constexpr double inactiveOpacity = 0.2;
    static constexpr double springResponse = 0.35;
    static constexpr double springDamping = 0.85;

    // One dot: a circle of `size` in the active colour, or in the inactive one at its opacity,
    // with a faint outline inside its edge; the active one casts a soft shadow.
    struct Dot {
        bool isActive = false;
        double size = dotSize;
        QColor activeColor;
        QColor inactiveColor;
        double inactiveOpacity = OnboardingStepsIndicator::inactiveOpacity;
        void paint(QPainter& painter, QPointF center) const;
    };

    // Clamped: no fewer than 0 steps; the index within the dots (0 with none).
    OnboardingStepsIndicator(std::int64_t totalSteps, std::int64_t currentIndex, QWidget* parent = nullptr);

    std::int64_t totalSteps() const { return totalSteps_; }
    std::int64_t currentIndex() const { return currentIndex_; }
    // The indicator built anew from the flow's state: a new current index moves the highlight on
    // the spring; a new count alone adds or takes dots at the trailing end at once.
    void setSteps(std::int64_t totalSteps, std::int64_t currentIndex);

    QColor activeColor() const;
    QColor inactiveColor() const;
    // Dot i's frame in this view.
    QRectF dotRect(std::int64_t index) const;
    // Where the highlight's centre is drawn now.
    QPointF highlightCenter() const;
    SpringAnimation* spring() const { return spring_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double centerX(std::int64_t index) const;

    std::int64_t totalSteps_ = 0;
    std::int64_t currentIndex_ = 0;
    SpringAnimation* spring_;
};

}  // namespace quiven
