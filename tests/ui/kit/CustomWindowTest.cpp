// Custom windows take their size, buttons, level and closing from their options: by default
// 400 x 200, centred, closable only by their owner, with a miniaturise button and no zoom.
#include "KitApplication.h"
#include "ui/kit/CustomWindow.h"

#include <QtCore/QPointer>
#include <QtGui/QCloseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

using namespace quiven;

namespace {

// Each test builds windows with different options on the shared offscreen application, then reads
// back the size, window flags, buttons and closing behaviour those options produced. Two ways of
// closing are kept apart: a close event sent straight to the window plays the user, and a call to
// close() plays the owner. The root view is made on the heap and becomes part of the window's
// widget tree, so it goes when the window does.
class CustomWindows : public test::KitTest {};

// What the window system sends when the user clicks the close button.
bool userCloses(QWidget& window)
{
    // A new QCloseEvent starts out accepted, so false here means the window itself turned it down.
    QCloseEvent event;
    QCoreApplication::sendEvent(&window, &event);
    return event.isAccepted();
}

}  // namespace

TEST_F(CustomWindows, DefaultsMakeASmallCentredWindowOnlyItsOwnerCloses)
{
    auto* root = new QLabel(QStringLiteral("Capturing logs"));
    CustomWindow window(QStringLiteral("Capture"), root);
    EXPECT_EQ(window.size(), QSize(400, 200));
    EXPECT_EQ(window.rootView(), root);
    EXPECT_EQ(root->window(), &window);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Capture"));
    EXPECT_TRUE(window.isMiniaturizeButtonVisible());
    EXPECT_FALSE(window.isZoomButtonVisible());
    EXPECT_FALSE(window.isCloseButtonEnabled());
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(window.testAttribute(Qt::WA_DeleteOnClose));

    window.show();
    // The frame is compared, not the inner area, so a title bar counts towards the centring.
    EXPECT_EQ(window.frameGeometry().center(), window.screen()->availableGeometry().center());
    EXPECT_FALSE(userCloses(window));
    EXPECT_TRUE(window.isVisible());
    // The same window that has just refused the user's event must give way to its owner, so the
    // refusal is checked first, while the window is still up.
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(CustomWindows, StyleBitsChooseTheButtons)
{
    struct Case {
        WindowStyleMask mask;
        bool miniaturize;
        bool zoom;
        bool resizable;
    };
    // The last mask asks for miniaturising and resizing but has no title bar, so both buttons are
    // off while the size stays free.
    const Case cases[] = {
        {WindowStyle::titled | WindowStyle::closable | WindowStyle::resizable, false, true, true},
        {WindowStyle::titled | WindowStyle::miniaturizable, true, false, false},
        {WindowStyle::titled, false, false, false},
        // No title bar, no buttons.
        {WindowStyle::miniaturizable | WindowStyle::resizable, false, false, true},
    };
    for (const Case& c : cases) {
        CustomWindow window(QString(), new QWidget, CustomWindowOptions{.styleMask = c.mask});
        SCOPED_TRACE(int(c.mask));
        EXPECT_EQ(window.isMiniaturizeButtonVisible(), c.miniaturize);
        EXPECT_EQ(window.isZoomButtonVisible(), c.zoom);
        // A window that cannot be resized has equal minimum and maximum sizes.
        EXPECT_EQ(window.minimumSize() != window.maximumSize(), c.resizable);
        EXPECT_EQ(window.windowFlags().testFlag(Qt::FramelessWindowHint), !c.mask.testFlag(WindowStyle::titled));
    }
}

TEST_F(CustomWindows, OptionsForLevelClosingReleaseAndTitle)
{
    CustomWindow keychain(QStringLiteral("Keychain Debug"), new QWidget,
                          CustomWindowOptions{.size = {600, 400}, .level = 3, .centerOnScreen = false,
                                              .isCloseButtonEnabled = true, .hidesTitleBar = true});
    EXPECT_EQ(keychain.size(), QSize(600, 400));
    EXPECT_TRUE(keychain.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(keychain.title(), QStringLiteral("Keychain Debug"));
    // Hiding the title bar empties only the native title; title() still returns the text.
    EXPECT_TRUE(keychain.windowTitle().isEmpty());
    keychain.show();
    EXPECT_TRUE(userCloses(keychain));

    QPointer<CustomWindow> released = new CustomWindow(QString(), new QWidget, CustomWindowOptions{.isReleasedWhenClosed = true});
    released->show();
    released->close();
    // No event loop runs here, so the deletion that closing schedules would stay pending, and the
    // pointer set, without this flush.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(released.isNull());
}

TEST_F(CustomWindows, ShowingWithoutMakingKeyStillBringsItToTheFront)
{
    CustomWindow window(QString(), new QWidget);
    window.move(0, 0);
    window.show(false, false, true);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.pos(), QPoint(0, 0));
    // The offscreen platform activates every window it shows, so only the request can be seen.
    EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
    window.close();
    // A plain show centres the window again and drops the attribute, so the arguments of the
    // earlier show do not stick.
    window.show();
    EXPECT_FALSE(window.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(window.frameGeometry().center(), window.screen()->availableGeometry().center());
}
