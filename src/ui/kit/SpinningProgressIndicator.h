// An indeterminate progress indicator in the spinning style: twelve ticks around a centre, the
// brightest one turning while it animates. Hidden or stopped, it draws nothing of its own motion
// and holds no timer.
#pragma once

#include <QtCore/QBasicTimer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <optional>

namespace quiven::kit {

class SpinningProgressIndicator : public QWidget {
public:
    explicit SpinningProgressIndicator(QWidget* parent = nullptr);

    bool isAnimating() const { return animating_; }
    void startAnimation();
    void stopAnimation();
    // The tick drawn brightest, 0 to 11.
    int phase() const { return phase_; }
    // The ticks' colour; the control text colour unless tinted.
    void setTint(QColor tint) { tint_ = tint; update(); }
    std::optional<QColor> tint() const { return tint_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QBasicTimer timer_;
    bool animating_ = false;
    int phase_ = 0;
    std::optional<QColor> tint_;
};

}  // namespace quiven::kit
