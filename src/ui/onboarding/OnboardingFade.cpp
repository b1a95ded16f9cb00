/*
 * Runs opacity animations on widgets through a temporary graphics effect. fadeWidget does the
 * work; fadeOutInPlace feeds it a picture label when the real widget has to give up its place
 * before the fade is over, and runningAnimations sorts out a caller's list of such animations.
 * Clean-up hangs on two signals: finished takes the effect off and calls back, destroyed wakes the
 * inner effects.
 */
#include "ui/onboarding/OnboardingFade.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QPointer>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <utility>

namespace quiven {

QAbstractAnimation* fadeWidget(QWidget* widget, double from, double to, int milliseconds, std::function<void()> done)
{
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(from);
    widget->setGraphicsEffect(effect);
    // The effects inside (a button's shadow) rest while the fade draws the whole: one effect
    // inside another is drawn by two painters at once on a real screen, and both fail.
    QList<QPointer<QGraphicsEffect>> resting;
    for (QWidget* inside : widget->findChildren<QWidget*>())
        if (QGraphicsEffect* inner = inside->graphicsEffect(); inner && inner->isEnabled()) {
            inner->setEnabled(false);
            resting.append(inner);
        }
    auto* animation = new QPropertyAnimation(effect, "opacity", widget);
    // Bound to destroyed and not to finished, because an animation stopped before its end never
    // emits finished but is still deleted. The guarded pointers cover an inner effect that goes in
    // the meantime.
    QObject::connect(animation, &QObject::destroyed, [resting] {
        for (const QPointer<QGraphicsEffect>& inner : resting)
            if (inner)
                inner->setEnabled(true);
    });
    animation->setDuration(milliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(from);
    animation->setEndValue(to);
    QObject::connect(animation, &QAbstractAnimation::finished, widget, [widget, to, done = std::move(done)] {
        if (to <= 0)
            widget->hide();
        widget->setGraphicsEffect(nullptr);
        if (done)
            done();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

QAbstractAnimation* fadeOutInPlace(QWidget* widget, int milliseconds)
{
    QWidget* parent = widget->parentWidget();
    if (!parent || !widget->isVisible() || widget->size().isEmpty()) {
        widget->hide();
        return nullptr;
    }
    auto* picture = new QLabel(parent);
    picture->setObjectName("onboardingFadingPicture");
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Grabbed while the widget still shows. The picture has the same parent, so the widget's
    // geometry fits it unchanged.
    picture->setPixmap(widget->grab());
    picture->setGeometry(widget->geometry());
    widget->hide();
    picture->show();
    picture->raise();
    return fadeWidget(picture, 1.0, 0.0, milliseconds, [picture] { picture->deleteLater(); });
}

QList<QAbstractAnimation*> runningAnimations(QList<QPointer<QAbstractAnimation>>& animations)
{
    // DeleteWhenStopped deletes on a later turn of the event loop, so a stopped animation can
    // still have a live pointer; the state check drops it too.
    animations.removeIf([](const QPointer<QAbstractAnimation>& a) { return !a || a->state() == QAbstractAnimation::Stopped; });
    QList<QAbstractAnimation*> out;
    for (const auto& a : animations)
        out.append(a.data());
    return out;
}

}  // namespace quiven
