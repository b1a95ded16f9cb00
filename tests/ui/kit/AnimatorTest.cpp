// The animator's groups last the default duration unless given one, with the ease-in-ease-out
// curve; fades start from where the view is and end visible at 1 or hidden. The tests finish
// an animation by setting its time to its end.
#include "KitApplication.h"
#include "ui/kit/Animator.h"

#include <QtCore/QParallelAnimationGroup>
#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace quiven;

namespace {

// The tests share the one animator of the process, so whatever a test leaves running or changed
// would reach the next one. TearDown ends the running groups and puts the default duration back to
// 0.2, the value the first test expects to find.
class Animations : public test::KitTest {
protected:
    void TearDown() override
    {
        finishAll();
        animator.setDefaultDuration(0.2);
    }

    QList<QParallelAnimationGroup*> groups() const
    {
        // Groups are found as direct children of the animator. Those that have ended but are not
        // yet deleted are still in the list, hence the state check in finishAll.
        return animator.findChildren<QParallelAnimationGroup*>(Qt::FindDirectChildrenOnly);
    }
    // The opacity animations of the groups running now.
    QList<QPropertyAnimation*> fades() const { return animator.findChildren<QPropertyAnimation*>(); }
    // Moving a running group to its total duration ends it at once, with its completion, so no
    // test has to wait for real time.
    void finishAll()
    {
        for (QParallelAnimationGroup* group : groups())
            if (group->state() == QAbstractAnimation::Running)
                group->setCurrentTime(group->totalDuration());
        // Deferred deletions normally wait for an event loop, and none runs here. Sending them by
        // hand removes the finished groups, so that groups() is empty afterwards.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Animator& animator = Animator::shared();
};

}  // namespace

TEST_F(Animations, GroupsLastTheDefaultDurationUnlessGivenOne)
{
    EXPECT_DOUBLE_EQ(animator.defaultDuration(), 0.2);
    EXPECT_EQ(animator.defaultTiming(), MediaTimingFunction::easeInEaseOut);
    QWidget view;
    int changes = 0;
    int completions = 0;
    // The changes closure runs inside this call, so the count is already 1 when it returns; the
    // completion waits for the end of the group.
    animator.animate(std::nullopt, std::nullopt, true, [&] {
        ++changes;
        animator.setAlphaValueAnimated(&view, 0.3);
    }, [&] { ++completions; });
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(groups().size(), 1);
    // Durations are given in seconds and Qt counts milliseconds: 0.2 becomes 200.
    EXPECT_EQ(groups().front()->totalDuration(), 200);
    ASSERT_EQ(fades().size(), 1);
    EXPECT_EQ(fades().front()->easingCurve(), easingCurve(MediaTimingFunction::easeInEaseOut));
    EXPECT_EQ(completions, 0);
    finishAll();
    EXPECT_EQ(completions, 1);
    EXPECT_DOUBLE_EQ(Animator::alphaValue(&view), 0.3);

    animator.setDefaultDuration(0.5);
    // This closure animates nothing, yet the group still lasts the new default of 0.5 s, or 500
    // ms. The newest group is the last child, so back() finds it.
    animator.animate(std::nullopt, MediaTimingFunction::linear, true, [&] { ++changes; });
    EXPECT_EQ(groups().back()->totalDuration(), 500);
    // A duration given in the call wins over the default: 1.25 s is 1250 ms, not 500.
    animator.animate(1.25, std::nullopt, false, [&] { ++changes; });
    EXPECT_EQ(groups().back()->totalDuration(), 1250);
    EXPECT_EQ(changes, 3);
    finishAll();
    EXPECT_TRUE(groups().isEmpty());
}

TEST_F(Animations, TheEaseInEaseOutCurveIsTheBezierOfItsControlPoints)
{
    const QEasingCurve curve = easingCurve(MediaTimingFunction::easeInEaseOut);
    EXPECT_NEAR(curve.valueForProgress(0.5), 0.5, 1e-3);
    // A slow start keeps the curve below the straight line in the first half, and a slow end keeps
    // it above in the second.
    EXPECT_LT(curve.valueForProgress(0.25), 0.25);
    EXPECT_GT(curve.valueForProgress(0.75), 0.75);
    // x(t) = 0.5 at t = 0.5 gives y = 0.5; at x ≈ 0.1 the curve has barely left 0.
    EXPECT_LT(curve.valueForProgress(0.1), 0.03);
}

TEST_F(Animations, FadingInAHiddenViewRisesFromZero)
{
    QWidget view;
    view.hide();
    bool done = false;
    // The second argument tells the direction: false fades in, true fades out. The view is shown
    // at once, but at opacity 0, so it does not flash before it rises.
    animator.fade(&view, false, std::nullopt, [&] { done = true; });
    EXPECT_FALSE(view.isHidden());
    EXPECT_DOUBLE_EQ(Animator::alphaValue(&view), 0);
    ASSERT_EQ(fades().size(), 1);
    EXPECT_EQ(fades().front()->endValue().toDouble(), 1.0);
    // 100 ms is half of the default 200, so the opacity must lie strictly between its two ends.
    groups().front()->setCurrentTime(100);
    EXPECT_GT(Animator::alphaValue(&view), 0);
    EXPECT_LT(Animator::alphaValue(&view), 1);
    finishAll();
    EXPECT_TRUE(done);
    EXPECT_DOUBLE_EQ(Animator::alphaValue(&view), 1);
    EXPECT_FALSE(view.isHidden());
    // At its end the view draws itself again, through no effect: a grab and the screen agree.
    EXPECT_EQ(view.graphicsEffect(), nullptr);
}

// An animation to full opacity, or a view set to it, leaves no effect behind; one still on its
// way keeps its effect.
TEST_F(Animations, FullOpacityLeavesNoEffect)
{
    QWidget view;
    Animator::setAlphaValue(&view, 0.3);
    ASSERT_NE(view.graphicsEffect(), nullptr);
    Animator::setAlphaValue(&view, 1);
    EXPECT_EQ(view.graphicsEffect(), nullptr);
    // Starts the view from 0 so that the animation has a way to go; halfway through, at 100 of 200
    // ms, the effect must still be there.
    Animator::setAlphaValue(&view, 0);
    animator.animate(0.2, std::nullopt, true, [&] { animator.setAlphaValueAnimated(&view, 1); });
    groups().front()->setCurrentTime(100);
    EXPECT_NE(view.graphicsEffect(), nullptr);
    finishAll();
    EXPECT_EQ(view.graphicsEffect(), nullptr);
    EXPECT_DOUBLE_EQ(Animator::alphaValue(&view), 1);
}

TEST_F(Animations, FadingInAHalfVisibleViewStartsWhereItIs)
{
    QWidget view;
    view.show();
    Animator::setAlphaValue(&view, 0.5);
    animator.fade(&view, false, 0.4);
    ASSERT_EQ(fades().size(), 1);
    // Starting from 0 instead would make a half visible view jump to invisible first.
    EXPECT_DOUBLE_EQ(fades().front()->startValue().toDouble(), 0.5);
    EXPECT_EQ(groups().front()->totalDuration(), 400);
    finishAll();
    EXPECT_DOUBLE_EQ(Animator::alphaValue(&view), 1);
    EXPECT_TRUE(view.isVisible());
}

TEST_F(Animations, FadingOutHidesTheViewAndThenCompletes)
{
    QWidget view;
    view.show();
    bool hiddenAtCompletion = false;
    // Records the view's state at the moment of completion, which proves that hiding comes before
    // the callback and not after it.
    animator.fade(&view, true, std::nullopt, [&] { hiddenAtCompletion = view.isHidden(); });
    EXPECT_TRUE(view.isVisible());
    finishAll();
    EXPECT_TRUE(hiddenAtCompletion);
    EXPECT_DOUBLE_EQ(Animator::alphaValue(&view), 0);
}

TEST_F(Animations, AnyPropertyAnimatesInsideAGroupAndIsSetAtOnceOutside)
{
    QObject target;
    target.setProperty("level", 1.0);
    // Outside animate() there is no group to join, so the value is set directly and no animation
    // is made.
    animator.setPropertyAnimated(&target, "level", 0.25);
    EXPECT_EQ(target.property("level").toDouble(), 0.25);
    EXPECT_TRUE(groups().isEmpty());

    animator.animate(0.5, MediaTimingFunction::linear, true, [&] { animator.setPropertyAnimated(&target, "level", 1.0); });
    // fades() finds property animations of any kind, so it also finds this one, although it moves
    // "level" and not an opacity.
    ASSERT_EQ(fades().size(), 1);
    EXPECT_EQ(fades().front()->targetObject(), &target);
    EXPECT_EQ(fades().front()->propertyName(), "level");
    EXPECT_EQ(fades().front()->duration(), 500);
    EXPECT_EQ(fades().front()->easingCurve(), easingCurve(MediaTimingFunction::linear));
    // The start is the value the property has now, 0.25 from the direct set above.
    EXPECT_EQ(fades().front()->startValue().toDouble(), 0.25);
    finishAll();
    EXPECT_EQ(target.property("level").toDouble(), 1.0);
}
