/*
 * Checks that a SheetWindow can take the keyboard whatever flags it is given, doesn't hold up
 * quitting, and keeps its rectangle and frameless flag.
 */
#include "ui/kit/SheetWindow.h"

#include "../KitApplication.h"

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace {

using namespace quiven;

class SheetWindowTest : public test::KitTest {};

TEST_F(SheetWindowTest, CanBecomeKeyWhateverItsFlagsAndNeverHoldsUpQuitting)
{
    const std::pair<Qt::WindowFlags, const char*> flagSets[] = {
        {{}, "default"},
        {Qt::FramelessWindowHint, "borderless"},
        {Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus, "borderless, refusing focus"},
        {Qt::Tool | Qt::WindowDoesNotAcceptFocus, "tool window refusing focus"},
    };
    for (const auto& [flags, name] : flagSets) {
        SCOPED_TRACE(name);
        SheetWindow window(QRect(40, 40, 320, 200), flags);
        EXPECT_TRUE(window.canBecomeKey());
        EXPECT_FALSE(window.preventsApplicationTerminationWhenModal());
        // Two of the sets ask for this flag. It must be dropped, since a window that has it is not
        // given the focus.
        EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        window.show();
        window.activateWindow();
        // Activation is up to the window system, so it shows only after events have run.
        EXPECT_TRUE(test::processEventsUntil([&] { return window.isActiveWindow(); }));
        window.close();
    }
}

TEST_F(SheetWindowTest, TakesTheContentRectangle)
{
    SheetWindow window(QRect(10, 20, 300, 180), Qt::FramelessWindowHint);
    EXPECT_EQ(window.geometry(), QRect(10, 20, 300, 180));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
}

}  // namespace
