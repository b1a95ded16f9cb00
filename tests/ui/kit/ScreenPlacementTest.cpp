// Where a window goes on its screen's available area: centred when it fits, moved the least that
// puts it inside when it was outside, its top left corner on the area when it is larger.
#include "ui/kit/ScreenPlacement.h"

#include <gtest/gtest.h>

namespace {

using quiven::kit::centeredOnScreen;
using quiven::kit::keptOnScreen;

const QRect kArea(0, 24, 1600, 976);  // a screen of 1600 x 1000 below a 24 pixel panel

TEST(ScreenPlacement, FramesAreKeptInsideTheAvailableArea)
{
    const struct {
        QRect frame;
        QPoint expected;
    } cases[] = {
        {{100, 100, 785, 638}, {100, 100}},      // inside: stays
        {{1200, 100, 785, 638}, {815, 100}},     // past the right edge: moved left
        {{-50, -300, 785, 638}, {0, 24}},        // above and left: moved onto the area
        {{100, 900, 785, 638}, {100, 362}},      // below: moved up
        {{300, 500, 1570, 1276}, {30, 24}},      // taller than the area: the top left corner on it
        {{100, 100, 2000, 500}, {0, 100}},       // wider than the area: its left edge on it
    };
    for (const auto& c : cases)
        EXPECT_EQ(keptOnScreen(c.frame, kArea), c.expected) << c.frame.x() << "," << c.frame.y();
}

TEST(ScreenPlacement, CentredFramesStayOnTheArea)
{
    EXPECT_EQ(centeredOnScreen(QSize(800, 600), kArea), QPoint(400, 212));
    // The scaled window on a small screen: its title bar within reach, not above the screen.
    EXPECT_EQ(centeredOnScreen(QSize(1570, 1276), QRect(0, 0, 1600, 1000)), QPoint(15, 0));
}

}  // namespace
