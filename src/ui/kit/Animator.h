// Runs groups of animated changes with a default duration and timing curve, and fades views in
// and out through their opacity. One shared instance serves the application. Main thread only.
#pragma once

#include "ui/kit/MediaTimingFunction.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QVariant>

#include <functional>
#include <optional>

class QParallelAnimationGroup;
class QWidget;

namespace quiven {

class Animator : public QObject {
public:
    Animator() = default;
    // Made on first use, never released.
    static Animator& shared();

    double defaultDuration() const { return defaultDuration_; }
    void setDefaultDuration(double seconds) { defaultDuration_ = seconds; }
    MediaTimingFunction defaultTiming() const { return defaultTiming_; }
    void setDefaultTiming(MediaTimingFunction timing) { defaultTiming_ = timing; }

    // Runs `changes` at once, inside one animation group lasting the duration (the default when
    // none is given) with the timing curve; the completion runs when the group has finished, on
    // a later turn of the event loop. The group is a child of the animator while it runs.
    void animate(std::optional<double> duration, std::optional<MediaTimingFunction> timing, bool allowsImplicitAnimation,
                 const std::function<void()>& changes, std::function<void()> completion = {});
    // Fading out animates the view's opacity to 0 and then hides it; fading in shows a hidden
    // view at opacity 0 first, animates to 1 and leaves it at exactly 1. The completion runs
    // after that.
    void fade(QWidget* view, bool out, std::optional<double> duration = std::nullopt, std::function<void()> completion = {});

    // Inside `changes`: animates the view's opacity to the value within the running group;
    // outside: sets it at once.
    void setAlphaValueAnimated(QWidget* view, double alpha);
    // The same for any animatable property of an object (a scene item's "opacity", say).
    void setPropertyAnimated(QObject* target, const QByteArray& property, const QVariant& value);

    // The view's opacity: 1 for a view that was never faded.
    static double alphaValue(const QWidget* view);
    static void setAlphaValue(QWidget* view, double alpha);

private:
    // Whether one of this animator's running animations animates the object.
    bool isAnimating(const QObject* target) const;

    double defaultDuration_ = 0.2;
    MediaTimingFunction defaultTiming_ = MediaTimingFunction::easeInEaseOut;
    QParallelAnimationGroup* running_ = nullptr;  // the group whose changes run now
    double runningSeconds_ = 0;
    MediaTimingFunction runningTiming_ = MediaTimingFunction::easeInEaseOut;
};

}  // namespace quiven
