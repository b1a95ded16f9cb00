/*
 * Moves a knob, or another number a panel wants animated, along a damped spring, and builds the
 * row that holds a switch beside its title. springAnimate() runs a Qt animation with the spring as
 * its easing curve and hands the values to a callback. The switch uses it to change knob_, from
 * which paintEvent() derives both the knob's place and the track's colour.
 */
#include "ui/status/views/SettingSwitch.h"

#include "foundation/L10n.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/QuivenColor.h"
#include "ui/status/views/PanelHeader.h"
#include "ui/status/views/PlainLabel.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quiven {

double springProgress(double t)
{
    // An underdamped spring released at rest: omega from the response, zeta the damping fraction.
    constexpr double response = 0.4;
    // Must stay below 1: at 1 omegaD is zero and is divided by below, and above 1 the square root
    // has no real value. At 0.7 the curve peaks near 1.046 after about 0.28 s, then settles on 1.
    constexpr double zeta = 0.7;
    const double omega = 2 * std::numbers::pi / response;
    const double omegaD = omega * std::sqrt(1 - zeta * zeta);
    const double decay = std::exp(-zeta * omega * t);
    // At t = 0 the decay and the cosine are 1 and the sine is 0, so the curve starts at exactly 0.
    return 1 - decay * (std::cos(omegaD * t) + zeta * omega / omegaD * std::sin(omegaD * t));
}

namespace {

qreal springCurve(qreal progress)
{
    // The spring merely approaches 1, so the end is set exactly. Before it, the fraction becomes
    // seconds: 0.5 of 640 ms is 0.32 s.
    if (progress >= 1)
        return 1;
    return springProgress(progress * springDurationMs / 1000.0);
}

}  // namespace

void springAnimate(QObject* owner, const char* name, double from, double to, std::function<void(double)> apply)
{
    const QString objectName = QString::fromLatin1(name);
    if (auto* previous = owner->findChild<QVariantAnimation*>(objectName, Qt::FindDirectChildrenOnly)) {
        // Its end would otherwise land over the new animation's first value.
        QObject::disconnect(previous, nullptr, owner, nullptr);
        // stop() schedules a later deletion for an animation started with DeleteWhenStopped;
        // deleting it here frees the name at once for its successor.
        previous->stop();
        delete previous;
    }
    auto* animation = new QVariantAnimation(owner);
    animation->setObjectName(objectName);
    animation->setDuration(springDurationMs);
    QEasingCurve curve;
    curve.setCustomType(springCurve);
    animation->setEasingCurve(curve);
    animation->setStartValue(from);
    animation->setEndValue(to);
    // With the owner as context, both connections end when it is destroyed, so apply is not called
    // after that.
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner, [apply](const QVariant& v) { apply(v.toDouble()); });
    QObject::connect(animation, &QVariantAnimation::finished, owner, [apply, to] { apply(to); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

SettingSwitch::SettingSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SettingSwitch::sizeHint() const { return {38, 22}; }

// Qt calls this for setChecked(), but not for the state change that a click makes by itself. After
// a click the knob moves when setChecked() is next called, even with the value already set.
void SettingSwitch::checkStateSet() { moveKnob(); }

void SettingSwitch::moveKnob()
{
    const double target = isChecked() ? 1 : 0;
    // Position alone is not enough: switched on and straight off again, knob_ may still be 0 while
    // an animation to 1 has begun, and that one must be replaced.
    if (knob_ == target && !findChild<QVariantAnimation*>(QStringLiteral("knob"), Qt::FindDirectChildrenOnly))
        return;
    springAnimate(this, "knob", knob_, target, [this](double v) {
        knob_ = v;
        update();
    });
}

void SettingSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    // The colour mix is clamped because the spring overshoots; the knob's place below uses the
    // unclamped value, so the overshoot shows there.
    const double on = std::clamp(knob_, 0.0, 1.0);
    // Off: a grey track; on: the accent, so that an on switch reads stronger than an off one on
    // the dark tab (a black one, as a light appearance tints it, all but vanished there).
    const QColor off = kit::darkGrayColor();
    const QColor accent = QuivenColor(QuivenColor::Case::QuivenPurple).qColor();
    const auto blend = [on](double a, double b) { return float(a + (b - a) * on); };
    const QColor fill = QColor::fromRgbF(blend(off.redF(), accent.redF()), blend(off.greenF(), accent.greenF()),
                                         blend(off.blueF(), accent.blueF()));
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);
    // At 38 by 22 the track is 36 by 20 and the knob 16 across; its left edge runs from 3 when off
    // to 19 when on.
    const double d = track.height() - 4;
    const double x = track.left() + 2 + knob_ * (track.width() - 4 - d);
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? QColor(Qt::white) : QColor(200, 200, 200));
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

int headerColumnWidth(const QFont& font)
{
    // 90 pt, unless a panel's title needs more in this font: the column stays one width for all
    // three panels so that their switches line up, and no title is cut.
    const QFontMetrics metrics(font);
    int width = 90;
    // A title 95 pt wide makes the column 99; one of 80 leaves it at 90.
    for (const char* key : {"Tracking", "Activity", "Sidelight"})
        width = std::max(width, metrics.horizontalAdvance(QString::fromStdString(L10n::text(key, key, "")).toUpper()) + 4);
    return width;
}

QWidget* switchRow(const char* key, SettingSwitch* toggle, QLabel** header, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = status::plainLabel(row, QString::fromStdString(L10n::text(key, key, "")));
    allCapsHeader(*title);
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, kit::darkGrayColor());
    title->setPalette(palette);
    // Measured after allCapsHeader() has styled the label, since the width depends on its font.
    title->setFixedWidth(headerColumnWidth(title->font()));
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The row takes ownership of the switch, which may come without a parent.
    toggle->setParent(row);
    layout->addWidget(title, 0, Qt::AlignVCenter);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    if (header)
        *header = title;
    return row;
}

}  // namespace quiven
