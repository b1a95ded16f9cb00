/*
 * Draws a row of step dots with a highlight that moves between them on a spring. setSteps() clamps
 * its input and starts the spring; each tick of the animation computes position and velocity and
 * asks the parent widget to repaint, and painting reads the position through highlightCenter().
 * The motion is a closed formula of the elapsed time, so uneven ticks do not add up to an error. A
 * new target in mid-flight takes over the current position and velocity, which keeps the movement
 * smooth.
 */
#include "ui/onboarding/OnboardingStepsIndicator.h"

#include "ui/kit/PlatformColor.h"

#include <QtGui/QPainter>
#include <QtGui/QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quiven {

// Damping is kept strictly between 0 and 1. At 1 the damped frequency would be 0, and valueAt()
// divides by it; at 0 the motion would never fade and retarget() would get an endless duration.
// The response is a divisor too, so it must not be 0.
SpringAnimation::SpringAnimation(double response, double damping, QObject* parent)
    : QAbstractAnimation(parent), response_(response), damping_(std::clamp(damping, 0.01, 0.999))
{
}

namespace {

struct Oscillator {
    double omega0;
    double zeta;
    // Real for a damping below 1, which the constructor's clamp ensures. A damping of 0.8 gives
    // 0.6 of the undamped frequency.
    double omegaD() const { return omega0 * std::sqrt(1 - zeta * zeta); }
};

}  // namespace

double SpringAnimation::valueAt(double t) const
{
    // Displacement from the target of an underdamped oscillator.
    const Oscillator o{2 * std::numbers::pi / response_, damping_};
    // The formula works on the distance from the target, so it starts at from_ - to_ and fades to
    // 0. Going from 0 to 10, the distance is -10 at time 0, where the cosine is 1 and the sine 0,
    // and the result is 10 - 10 = 0, the start.
    const double x0 = from_ - to_;
    const double wd = o.omegaD();
    const double decay = std::exp(-o.zeta * o.omega0 * t);
    return to_ + decay * (x0 * std::cos(wd * t) + (v0_ + o.zeta * o.omega0 * x0) / wd * std::sin(wd * t));
}

// The time derivative of valueAt(), with a and b as its cosine and sine factors; the two methods
// must be changed together. At time 0 it comes to -k * a + b * wd, in which the x0 terms cancel
// and v0_ is left.
double SpringAnimation::velocityAt(double t) const
{
    const Oscillator o{2 * std::numbers::pi / response_, damping_};
    const double x0 = from_ - to_;
    const double wd = o.omegaD();
    const double a = x0;
    const double b = (v0_ + o.zeta * o.omega0 * x0) / wd;
    const double k = o.zeta * o.omega0;
    const double decay = std::exp(-k * t);
    return decay * ((-k * a + b * wd) * std::cos(wd * t) + (-k * b - a * wd) * std::sin(wd * t));
}

// Stops first, because start() has no effect on a running animation and the time must begin again
// at 0. The value and velocity are set before the first tick, so a reader in between sees the
// starting point.
void SpringAnimation::retarget(double from, double velocity, double to)
{
    stop();
    from_ = from;
    v0_ = velocity;
    to_ = to;
    value_ = from;
    velocity_ = velocity;
    // Until the motion has shrunk below a thousandth of where it started.
    const double k = damping_ * 2 * std::numbers::pi / response_;
    // The envelope exp(-k * t) reaches a thousandth at ln(1000) / k seconds. With a response of
    // 0.5 and a damping of 0.8, k is about 10.05, and the result is 688 ms after rounding up.
    durationMs_ = int(std::ceil(std::log(1000.0) / k * 1000.0));
    start();
}

void SpringAnimation::updateCurrentTime(int ms)
{
    // The last tick lands exactly on the target, which drops the small remainder the formula would
    // leave.
    if (ms >= durationMs_) {
        value_ = to_;
        velocity_ = 0;
    } else {
        value_ = valueAt(ms / 1000.0);
        velocity_ = velocityAt(ms / 1000.0);
    }
    if (auto* w = qobject_cast<QWidget*>(parent()))
        w->update();
}

// The index is held within the row: 5 of 3 steps becomes 2, and with no steps it is 0. The
// highlight starts on its dot without a movement.
OnboardingStepsIndicator::OnboardingStepsIndicator(std::int64_t totalSteps, std::int64_t currentIndex,
                                                   QWidget* parent)
    : QWidget(parent), spring_(new SpringAnimation(springResponse, springDamping, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    totalSteps_ = std::max<std::int64_t>(0, totalSteps);
    currentIndex_ = std::min(std::max<std::int64_t>(0, currentIndex), std::max<std::int64_t>(0, totalSteps_ - 1));
}

void OnboardingStepsIndicator::setSteps(std::int64_t totalSteps, std::int64_t currentIndex)
{
    // Must be read before the fields change, since at rest the highlight's place follows from
    // currentIndex_.
    const double from = highlightCenter().x();
    const std::int64_t before = currentIndex_;
    totalSteps_ = std::max<std::int64_t>(0, totalSteps);
    currentIndex_ = std::min(std::max<std::int64_t>(0, currentIndex), std::max<std::int64_t>(0, totalSteps_ - 1));
    if (currentIndex_ != before) {
        // Coming from index 4 to a row of 3 steps takes this branch; from index 1 the highlight
        // would travel.
        if (before >= totalSteps_) {
            // The dot it stood on is gone (a shorter flow began, as for the next device): there
            // is no frame to travel from, and from beyond the row's end it would be out of sight
            // for most of the way. It shows on its new dot at once.
            spring_->stop();
        } else {
            // A highlight still under way hands its speed to the new movement; one at rest starts
            // from 0, whatever the spring last held.
            const bool moving = spring_->state() != QAbstractAnimation::Stopped;
            spring_->retarget(from, moving ? spring_->velocity() : 0.0, centerX(currentIndex_));
        }
    }
    updateGeometry();
    update();
}

QColor OnboardingStepsIndicator::activeColor() const { return Qt::white; }
QColor OnboardingStepsIndicator::inactiveColor() const { return kit::secondaryLabelColor(); }

double OnboardingStepsIndicator::centerX(std::int64_t index) const
{
    // With dots of 8 and a spacing of 8, index 2 has its centre at 2 * 16 + 4 = 36.
    return double(index) * (dotSize + spacing) + dotSize / 2;
}

QRectF OnboardingStepsIndicator::dotRect(std::int64_t index) const
{
    return QRectF(double(index) * (dotSize + spacing), 0, dotSize, dotSize);
}

// The spring's value counts while it runs. At rest the place comes from the index, so a stopped
// spring's old value has no effect.
QPointF OnboardingStepsIndicator::highlightCenter() const
{
    const bool moving = spring_->state() != QAbstractAnimation::Stopped;
    return QPointF(moving ? spring_->value() : centerX(currentIndex_), dotSize / 2);
}

QSize OnboardingStepsIndicator::sizeHint() const
{
    // Without this, an empty row would come out at minus one spacing. Three dots of 8 with gaps of
    // 8 make 3 * 8 + 2 * 8 = 40.
    if (totalSteps_ <= 0)
        return QSize(0, 0);
    return QSize(int(std::lround(double(totalSteps_) * dotSize + double(totalSteps_ - 1) * spacing)), int(dotSize));
}

void OnboardingStepsIndicator::Dot::paint(QPainter& p, QPointF center) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(center.x() - size / 2, center.y() - size / 2, size, size);
    if (isActive) {
        // Black at 0.15, 4 points soft, 2 points down; the layout box ends at the dot, so only the
        // part inside it shows.
        for (int ring = 4; ring >= 1; --ring) {
            // Four ovals, grown by 2 down to 0.5, lie on one another with a quarter of the opacity
            // each, so the shade is darkest under the dot and thins outwards in steps.
            QColor shade(0, 0, 0);
            shade.setAlphaF(float(0.15 / 4));
            p.setPen(Qt::NoPen);
            p.setBrush(shade);
            const double grow = ring / 2.0;
            p.drawEllipse(circle.translated(0, 2).adjusted(-grow, -grow, grow, grow));
        }
    }
    QColor fill = isActive ? activeColor : inactiveColor;
    // Multiplied, not replaced, because the colour may be translucent already: an alpha of 0.6 at
    // an opacity of 0.5 gives 0.3.
    if (!isActive)
        fill.setAlphaF(float(fill.alphaF() * inactiveOpacity));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);
    QColor outline = Qt::white;
    outline.setAlphaF(0.08f);
    p.setPen(QPen(outline, 0.5));
    p.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so half its 0.5 width would lie outside the dot; the inset
    // of 0.25 keeps the line within it.
    p.drawEllipse(circle.adjusted(0.25, 0.25, -0.25, -0.25));
    p.restore();
}

void OnboardingStepsIndicator::paintEvent(QPaintEvent*)
{
    if (totalSteps_ <= 0)
        return;
    QPainter p(this);
    Dot dot{false, dotSize, activeColor(), inactiveColor(), inactiveOpacity};
    // Every place gets an inactive dot, the current one included, so none is missing while the
    // highlight travels. The highlight comes last to lie on top.
    for (std::int64_t i = 0; i < totalSteps_; ++i)
        dot.paint(p, dotRect(i).center());
    dot.isActive = true;
    dot.paint(p, highlightCenter());
}

}  // namespace quiven
