// The footer's step dots: clamping, the size the row takes, the highlight's spring sampled on
// the animation clock, and a new count that adds dots without moving anything.
#include "../kit/KitApplication.h"
#include "ui/kit/PlatformColor.h"
#include "ui/onboarding/OnboardingStepsIndicator.h"
#include "support/LayoutFaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace quiven;

namespace {

// Checks the row of dots through its geometry: totals, indices, dot rectangles and the centre of
// the highlight. A change goes in through setSteps, which either starts the spring or puts the
// highlight in place at once. Tests of the movement pause the spring straight after the change and
// then set its time, so positions can be compared with calculated ones. The fixture adds a helper
// that shows a widget, checks its layout and saves a picture of it.
class StepsIndicator : public test::KitTest {
protected:
    void picture(QWidget& w, const char* name)
    {
        w.show();
        // Lets the show and layout events run first, so that the layout check and the grab see
        // final geometry.
        QCoreApplication::processEvents();
        quiven::test::checkLayout(w, name);
        EXPECT_TRUE(w.grab().save(QDir(QStringLiteral(QUIVEN_UI_PICTURES)).filePath(QLatin1String(name))));
    }
};

}  // namespace

TEST_F(StepsIndicator, ClampsTheCountAndTheIndex)
{
    struct Case {
        std::int64_t total, index, expectedTotal, expectedIndex;
        QSize size;
    };
    // Dots are 8 wide with gaps of 4, so four take 4 * 8 + 3 * 4 = 44 and three take 32. A
    // negative total becomes 0, and an index is held between 0 and the last dot: 9 of four becomes
    // 3.
    const Case cases[] = {
        {0, 0, 0, 0, QSize(0, 0)},   {-2, 5, 0, 0, QSize(0, 0)},  {1, 0, 1, 0, QSize(8, 8)},
        {4, -3, 4, 0, QSize(44, 8)}, {4, 9, 4, 3, QSize(44, 8)},  {3, 1, 3, 1, QSize(32, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << "," << c.index);
        OnboardingStepsIndicator dots(c.total, c.index);
        EXPECT_EQ(dots.totalSteps(), c.expectedTotal);
        EXPECT_EQ(dots.currentIndex(), c.expectedIndex);
        EXPECT_EQ(dots.sizeHint(), c.size);
        // An empty row has no dot to compare the highlight with.
        if (c.expectedTotal > 0) {
            EXPECT_EQ(dots.highlightCenter(), dots.dotRect(c.expectedIndex).center());
        }
    }
}

TEST_F(StepsIndicator, DrawsTheHighlightWhiteOverTheDimDots)
{
    QWidget frame;
    frame.setAutoFillBackground(true);
    frame.setStyleSheet(QStringLiteral("background: #272727"));
    frame.resize(60, 20);
    // The frame is the parent and deletes the dots; the reference is only for shorter access.
    auto& dots = *new OnboardingStepsIndicator(3, 1, &frame);
    dots.resize(dots.sizeHint());
    EXPECT_EQ(dots.dotRect(0), QRectF(0, 0, 8, 8));
    EXPECT_EQ(dots.dotRect(2), QRectF(24, 0, 8, 8));
    EXPECT_EQ(dots.activeColor(), QColor(Qt::white));
    EXPECT_EQ(dots.inactiveColor(), kit::secondaryLabelColor());
    // Centres the 32 by 8 row in the 60 by 20 frame: (60 - 32) / 2 = 14 and (20 - 8) / 2 = 6.
    dots.move(14, 6);
    picture(frame, "steps-indicator.png");
    const QImage image = frame.grab().toImage();
    // Samples the middle of dot 1: it starts at 12, so its centre is 16 into the row. Dot 0 has
    // its centre at 4.
    const QColor highlight = image.pixelColor(14 + 16, 6 + 4);
    const QColor dim = image.pixelColor(14 + 4, 6 + 4);
    EXPECT_GT(highlight.red(), 230);
    EXPECT_LT(dim.red(), 80);
    // 39 is the 0x27 of the frame's background, so the dot must stand out from it and still stay
    // far below the highlight.
    EXPECT_GT(dim.red(), 39) << "a dim dot is lighter than the card behind it";
}

TEST_F(StepsIndicator, TheHighlightSlidesOnTheSpringAndTheOtherDotsStay)
{
    OnboardingStepsIndicator dots(5, 1);
    // The highlight travels from 12 + 4 = 16 to 36 + 4 = 40.
    const double from = dots.dotRect(1).center().x();
    const double to = dots.dotRect(3).center().x();
    dots.setSteps(5, 3);
    SpringAnimation* spring = dots.spring();
    EXPECT_EQ(spring->response(), 0.35);
    EXPECT_EQ(spring->damping(), 0.85);
    ASSERT_EQ(spring->state(), QAbstractAnimation::Running);
    spring->pause();

    // A damped oscillator of period 0.35 s and ratio 0.85, starting at rest.
    const double w0 = 2 * std::numbers::pi / 0.35;
    const double zeta = 0.85;
    // The ratio is below 1, so the spring swings, at a frequency lowered by the damping.
    const double wd = w0 * std::sqrt(1 - zeta * zeta);
    // x0 is the starting distance from the target, 16 - 40 = -24. At t = 0 the exponential and the
    // cosine are 1 and the sine is 0, which gives 40 - 24 = 16, the old dot.
    auto expected = [&](double t) {
        const double x0 = from - to;
        return to + std::exp(-zeta * w0 * t) * (x0 * std::cos(wd * t) + zeta * w0 * x0 / wd * std::sin(wd * t));
    };
    double last = from;
    // A ratio of 0.85 overshoots slightly, with its peak at pi / wd, about 0.33 s. The samples
    // stop before that, so the position may be required never to go back.
    for (int ms : {0, 50, 100, 150, 200, 300}) {
        SCOPED_TRACE(ms);
        spring->setCurrentTime(ms);
        const double x = dots.highlightCenter().x();
        EXPECT_NEAR(x, expected(ms / 1000.0), 1e-6);
        EXPECT_GE(x, last - 1e-9);
        last = x;
        EXPECT_EQ(dots.highlightCenter().y(), 4.0);
        EXPECT_EQ(dots.dotRect(1), QRectF(12, 0, 8, 8)) << "the ordinary dots never move";
    }
    EXPECT_GT(dots.highlightCenter().x(), (from + to) / 2) << "past halfway at 0.3 s";
    spring->setCurrentTime(spring->duration());
    // Compared exactly: at the end of its duration the highlight must stand on the dot, not merely
    // close to it.
    EXPECT_EQ(dots.highlightCenter().x(), to);
    EXPECT_EQ(dots.currentIndex(), 3);
}

TEST_F(StepsIndicator, AChangeWhileMovingStartsFromWhereTheHighlightIs)
{
    OnboardingStepsIndicator dots(5, 0);
    dots.setSteps(5, 4);
    dots.spring()->pause();
    dots.spring()->setCurrentTime(100);
    // Position and velocity are both read before the next setSteps, which gives the spring a new
    // start.
    const double midway = dots.highlightCenter().x();
    const double velocity = dots.spring()->velocity();
    EXPECT_GT(velocity, 0);
    dots.setSteps(5, 2);
    dots.spring()->pause();
    // Back to time 0, to drop whatever ran between the start and the pause; there the new movement
    // must have the old position and the old velocity, so nothing jumps.
    dots.spring()->setCurrentTime(0);
    EXPECT_NEAR(dots.highlightCenter().x(), midway, 1e-9);
    EXPECT_NEAR(dots.spring()->velocity(), velocity, 1e-9);
    dots.spring()->setCurrentTime(dots.spring()->duration());
    EXPECT_EQ(dots.highlightCenter(), dots.dotRect(2).center());
}

TEST_F(StepsIndicator, ANewCountAddsDotsAtTheTrailingEndWithoutTheSpring)
{
    OnboardingStepsIndicator dots(3, 1);
    const QPointF highlight = dots.highlightCenter();
    // Same index, new count: the row grows to 5 * 8 + 4 * 4 = 56, and the highlight has no reason
    // to move.
    dots.setSteps(5, 1);
    EXPECT_NE(dots.spring()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(dots.sizeHint(), QSize(56, 8));
    EXPECT_EQ(dots.highlightCenter(), highlight);
    EXPECT_EQ(dots.dotRect(4), QRectF(48, 0, 8, 8));
    dots.setSteps(0, 0);
    EXPECT_EQ(dots.sizeHint(), QSize(0, 0));
}

TEST_F(StepsIndicator, AShorterFlowWithoutTheOldDotShowsTheHighlightOnItsNewDotAtOnce)
{
    // The last dot of five, then the first of a new flow of three.
    OnboardingStepsIndicator dots(5, 4);
    // Dot 4 does not exist in a row of three, so a slide would begin outside the row; the
    // highlight is placed directly instead.
    dots.setSteps(3, 0);
    EXPECT_EQ(dots.currentIndex(), 0);
    EXPECT_NE(dots.spring()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(dots.highlightCenter(), dots.dotRect(0).center());
    // Also while it was still moving towards the dot that went.
    OnboardingStepsIndicator moving(5, 2);
    moving.setSteps(5, 4);
    ASSERT_EQ(moving.spring()->state(), QAbstractAnimation::Running);
    // The spring was heading for dot 4, which this change removes, so it has to stop as well as
    // take the new position.
    moving.setSteps(3, 1);
    EXPECT_NE(moving.spring()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(moving.highlightCenter(), moving.dotRect(1).center());
    // A dot that stays is still travelled from.
    dots.setSteps(3, 2);
    // The highlight stood on dot 0, which is still in the row, so the move to dot 2 uses the
    // spring.
    EXPECT_EQ(dots.spring()->state(), QAbstractAnimation::Running);
}
