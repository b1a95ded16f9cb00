#include "ui/kit/Animator.h"

#include "ui/kit/FadeEffect.h"

#include <QtCore/QParallelAnimationGroup>
#include <QtCore/QPauseAnimation>
#include <QtCore/QPointer>
#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QWidget>

#include <cmath>

namespace quiven {

namespace {

// A view's opacity lives in an opacity effect, made the first time it is needed.
QGraphicsOpacityEffect* opacityEffect(QWidget* view)
{
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect()))
        return effect;
    auto* effect = new kit::FadeEffect(view);
    effect->setOpacity(1);
    view->setGraphicsEffect(effect);
    return effect;
}

int milliseconds(double seconds) { return std::max(0, int(std::lround(seconds * 1000))); }

}  // namespace

Animator& Animator::shared()
{
    static auto* animator = new Animator;
    return *animator;
}

void Animator::animate(std::optional<double> duration, std::optional<MediaTimingFunction> timing,
                       bool allowsImplicitAnimation, const std::function<void()>& changes,
                       std::function<void()> completion)
{
    // Every change here is animated explicitly, so the implicit-animation flag changes nothing.
    (void)allowsImplicitAnimation;
    auto* group = new QParallelAnimationGroup(this);
    const double seconds = duration.value_or(defaultDuration_);
    // The pause makes the group last its duration even when the changes animate nothing.
    group->addAnimation(new QPauseAnimation(milliseconds(seconds)));

    auto* outer = running_;
    const double outerSeconds = runningSeconds_;
    const MediaTimingFunction outerTiming = runningTiming_;
    running_ = group;
    runningSeconds_ = seconds;
    runningTiming_ = timing.value_or(defaultTiming_);
    if (changes)
        changes();
    running_ = outer;
    runningSeconds_ = outerSeconds;
    runningTiming_ = outerTiming;

    QObject::connect(group, &QAbstractAnimation::finished, this, [group, completion = std::move(completion)] {
        group->deleteLater();
        if (completion)
            completion();
    });
    group->start();
}

void Animator::setAlphaValueAnimated(QWidget* view, double alpha)
{
    if (!running_) {
        setAlphaValue(view, alpha);
        return;
    }
    QGraphicsOpacityEffect* effect = opacityEffect(view);
    setPropertyAnimated(effect, "opacity", alpha);
    // The effect goes once the last animation of it has ended at full opacity; one still
    // running (a later fade) keeps it.
    QObject::connect(running_, &QAbstractAnimation::finished, effect, [this, effect, target = QPointer<QWidget>(view)] {
        if (target && target->graphicsEffect() == effect && effect->opacity() >= 1 && !isAnimating(effect))
            target->setGraphicsEffect(nullptr);
    });
}

bool Animator::isAnimating(const QObject* target) const
{
    for (const QPropertyAnimation* animation : findChildren<QPropertyAnimation*>())
        if (animation->targetObject() == target && animation->state() == QAbstractAnimation::Running)
            return true;
    return false;
}

void Animator::setPropertyAnimated(QObject* target, const QByteArray& property, const QVariant& value)
{
    if (!running_) {
        target->setProperty(property.constData(), value);
        return;
    }
    auto* animation = new QPropertyAnimation(target, property);
    animation->setDuration(milliseconds(runningSeconds_));
    animation->setEasingCurve(easingCurve(runningTiming_));
    animation->setStartValue(target->property(property.constData()));
    animation->setEndValue(value);
    running_->addAnimation(animation);
}

void Animator::fade(QWidget* view, bool out, std::optional<double> duration, std::function<void()> completion)
{
    const double seconds = duration.value_or(defaultDuration_);
    QPointer<QWidget> target(view);
    opacityEffect(view);
    if (!out && view->isHidden()) {
        setAlphaValue(view, 0);
        view->show();
    }
    animate(
        seconds, std::nullopt, true, [&] { setAlphaValueAnimated(view, out ? 0 : 1); },
        [target, out, completion = std::move(completion)] {
            if (target) {
                if (out)
                    target->hide();
                else
                    setAlphaValue(target, 1);
            }
            if (completion)
                completion();
        });
}

double Animator::alphaValue(const QWidget* view)
{
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect()))
        return effect->opacity();
    return 1;
}

void Animator::setAlphaValue(QWidget* view, double alpha)
{
    // At full opacity the view draws itself, through no effect: an effect left on would draw it
    // through its own copy, which a grab and the screen do not always agree on, and an effect
    // inside another is drawn by two painters at once on a real screen.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (alpha >= 1 && (!effect || !shared().isAnimating(effect))) {
        if (effect)
            view->setGraphicsEffect(nullptr);
        return;
    }
    opacityEffect(view)->setOpacity(alpha);
}

}  // namespace quiven
