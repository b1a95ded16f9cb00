// Popover windows over the main window: the presenter keeps and closes them, they close on
// Escape and when they lose the focus, place their panel's arrow on the point, follow the main
// window, and draw the popover outline.
#include "KitApplication.h"
#include "ui/kit/CustomPopoverPresenter.h"
#include "ui/kit/MainWindow.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/PopoverBackgroundShape.h"
#include "ui/kit/PopoverView.h"
#include "ui/kit/PopoverWindow.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

using namespace quiven;

namespace {

// The presenter is one shared object that outlives each test, while `main` is new for every test.
// SetUp therefore registers the window, and TearDown has to empty the presenter and unregister the
// window again, or popovers, closures and a stale main window would reach the next test.
class Popovers : public test::KitTest {
protected:
    void SetUp() override
    {
        main.setGeometry(100, 100, 600, 400);
        main.show();
        kit::setMainWindow(&main);
    }
    void TearDown() override
    {
        presenter().closeAll();
        // Tests hand over lambdas that capture their locals by reference. An empty closure keeps
        // the shared presenter from holding on to one after the test that set it.
        presenter().setDidClose({});
        kit::setMainWindow(nullptr);
        // Closed popovers are removed by a deferred deletion, which needs an event loop to be
        // carried out. None runs between tests, so the events are sent by hand while `main`, the
        // popovers' parent, still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static CustomPopoverPresenter& presenter() { return CustomPopoverPresenter::shared(); }

    QWidget main;
};

// A fixed-size content, 225 points wide as the label editor's.
QWidget* editor()
{
    // Made without a parent, as the tests hand it straight to setContent. The fixed size is what
    // they count with: 40 of padding on each side makes a window of 225 + 80 by 60 + 80, that is
    // 305 by 140.
    auto* content = new QLabel(QStringLiteral("Edit text"));
    content->setFixedSize(225, 60);
    return content;
}

QPoint onScreen(const QWidget& parent, QPoint point) { return parent.mapToGlobal(point); }

}  // namespace

// Each closure pushes its own number, so the list records both the order and the number of closes.
// It ends as 3, 1, 2: Escape closes the third window first, then closeAll closes the other two in
// the order they were presented, without running the third's closure again.
TEST_F(Popovers, CloseAllClosesTheShownOnesInOrderAndForgetsThemAll)
{
    // With nothing presented, closeAll has to be harmless and leave the list empty.
    presenter().closeAll();
    EXPECT_TRUE(presenter().presentedUnknownWindows().empty());

    std::vector<int> closed;
    // presentPopover makes and records the window. The test still has to give it a content and
    // show it.
    PopoverWindow* first = presenter().presentPopover(true);
    PopoverWindow* second = presenter().presentPopover(true);
    PopoverWindow* escaped = presenter().presentPopover(true);
    ASSERT_TRUE(first && second && escaped);
    EXPECT_EQ(first->parentWidget(), &main);
    first->setDidClose([&] { closed.push_back(1); });
    second->setDidClose([&] { closed.push_back(2); });
    escaped->setDidClose([&] { closed.push_back(3); });
    for (PopoverWindow* w : {first, second, escaped}) {
        w->setContent(editor(), true, {20, 20});
        w->show();
    }
    escaped->activateWindow();
    QTest::keyClick(escaped, Qt::Key_Escape);
    EXPECT_FALSE(escaped->isVisible());
    EXPECT_EQ(closed, std::vector<int>{3});
    // Escape hides a window but does not take it off the presenter's list, so the count stays 3
    // with only two of them on screen.
    EXPECT_EQ(presenter().presentedUnknownWindows().size(), 3u);

    presenter().closeAll();
    EXPECT_EQ(closed, (std::vector<int>{3, 1, 2}));
    EXPECT_TRUE(presenter().presentedUnknownWindows().empty());
    // closeAll forgets the windows at once, but they remain children of `main` until their
    // deferred deletion is delivered. Only after this call can the search for children come back
    // empty.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(main.findChildren<PopoverWindow*>().isEmpty());
}

// The presenter's closure is set after the window was made and still runs at the window's next
// close. The window's own closure then replaces it instead of adding to it, so the third close
// raises `ownCloses` to 1 and leaves `presenterCloses` at 1. The one window is shown and closed
// three times, so closing does not use it up.
TEST_F(Popovers, AWindowCallsThePresentersDidCloseUntilItsOwnIsSet)
{
    int presenterCloses = 0;
    PopoverWindow* window = presenter().presentPopover(true);
    window->show();
    window->close();  // no presenter closure yet: nothing runs
    presenter().setDidClose([&] { ++presenterCloses; });
    window->show();
    window->close();
    EXPECT_EQ(presenterCloses, 1);
    int ownCloses = 0;
    window->setDidClose([&] { ++ownCloses; });
    window->show();
    window->close();
    EXPECT_EQ(presenterCloses, 1);
    EXPECT_EQ(ownCloses, 1);
}

// The first argument of presentPopover decides whether the window may take the focus. One that may
// is closed when the main window is activated; one that may not never had the focus to lose, so
// the same activation leaves it open.
TEST_F(Popovers, OtherKeysAndAWindowThatCannotBeKeyStayOpen)
{
    PopoverWindow* window = presenter().presentPopover(true);
    window->setContent(editor(), true, {0, 0});
    window->show();
    QTest::keyClick(window, Qt::Key_A);
    EXPECT_TRUE(window->isVisible());

    // Losing the focus closes a window that had it.
    main.activateWindow();
    // The change of active window reaches the popover as an event, so the queue has to run before
    // its visibility is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());

    PopoverWindow* passive = presenter().presentPopover(false);
    passive->setContent(editor(), true, {0, 0});
    passive->show();
    EXPECT_TRUE(passive->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    main.activateWindow();
    QCoreApplication::processEvents();
    EXPECT_TRUE(passive->isVisible());
}

// A popover needs a main window to belong to. Without one presentPopover returns null and records
// nothing, so a caller has to check the result before using it.
TEST_F(Popovers, NoneWithoutAMainWindow)
{
    kit::setMainWindow(nullptr);
    EXPECT_EQ(presenter().presentPopover(true), nullptr);
    EXPECT_TRUE(presenter().presentedUnknownWindows().empty());
    {
        // The widget is destroyed at the end of this block while it is still registered.
        // mainWindow() must then give null, not a pointer to the destroyed widget.
        QWidget gone;
        kit::setMainWindow(&gone);
    }
    EXPECT_EQ(kit::mainWindow(), nullptr);
}

// With `main` at (100, 100) the point (150, 120) is (250, 220) on the screen. The panel's left
// edge lands on x = 250 in every case; the cases differ in height, by the side the arrow is on and
// by whether the point places the window's top left.
TEST_F(Popovers, TheArrowTipLandsOnThePointAndThePanelStartsAtIt)
{
    struct Case {
        bool topLeft;
        ArrowPosition arrow;
        bool hasArrow;
    };
    // The panel is the content's frame; the arrow stands 10 points beyond it.
    const Case cases[] = {
        {true, ArrowPosition::top, true},
        {false, ArrowPosition::bottom, true},
        {true, ArrowPosition::bottom, true},
        {true, ArrowPosition::top, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.topLeft) + " " + std::to_string(int(c.arrow)) + " " + std::to_string(c.hasArrow));
        PopoverWindow* window = presenter().presentPopover(true, true, c.hasArrow, c.arrow);
        QWidget* content = editor();
        const QPoint point(150, 120);
        window->setContent(content, c.topLeft, point);
        window->show();
        const QPoint target = onScreen(main, point);
        // The panel is measured from the content, since the window's own frame is 40 wider on
        // every side.
        const QRect panel(content->mapToGlobal(QPoint(0, 0)), content->size());
        EXPECT_EQ(panel.left(), target.x());
        EXPECT_EQ(window->size(), QSize(225 + 80, 60 + 80));
        if (!c.hasArrow) {
            // Without an arrow the panel's own corner lies on the point: the window starts at
            // (210, 180) and its padding of 40 brings the panel to (250, 220).
            EXPECT_EQ(window->pos(), target - QPoint(40, 40));
        } else if (c.arrow == ArrowPosition::top && c.topLeft) {
            // The arrow fills the 10 between the point and the panel below it: the panel's top is
            // at 230 and the tip at 220.
            EXPECT_EQ(panel.top() - 10, target.y());
        } else if (c.arrow == ArrowPosition::bottom && !c.topLeft) {
            // Here the panel lies above the point, from 150 to 210, with the arrow reaching down
            // to 220. Top plus height is used because QRect::bottom() is one less than that sum.
            EXPECT_EQ(panel.top() + panel.height() + 10, target.y());
        } else {
            // What remains is top-left placement with the arrow at the bottom. The window is moved
            // up by the padding and the arrow's 10, so it starts at 170 and its panel at 210, 10
            // above the point.
            EXPECT_EQ(window->pos().y(), target.y() - 40 - 10);
        }
        window->close();
    }
}

TEST_F(Popovers, ContentOfAnUnattachedWindowStaysPut)
{
    // Top-left placement gives a window of no size a size first; origin placement does not.
    PopoverWindow topLeft(true, true, true, ArrowPosition::top);
    // attachTo is not called on either window here, so there is no parent to place the point
    // against. The content is still taken in, but the window is not resized to fit it.
    topLeft.setContent(editor(), true, {10, 10});
    EXPECT_EQ(topLeft.size(), QSize(10, 10));
    PopoverWindow origin(true, true, true, ArrowPosition::top);
    origin.setContent(editor(), false, {10, 10});
    EXPECT_EQ(origin.size(), QSize(0, 0));
    EXPECT_EQ(origin.pos(), QPoint(0, 0));
    // The content view's size hint already includes the padding, 305 by 140, even though the
    // window itself has stayed at 0 by 0.
    ASSERT_TRUE(origin.contentView());
    EXPECT_EQ(origin.contentView()->sizeHint(), QSize(225 + 80, 60 + 80));
}

TEST_F(Popovers, AWindowMovesWithTheMainWindow)
{
    PopoverWindow* window = presenter().presentPopover(true);
    window->setContent(editor(), true, {50, 50});
    window->show();
    const QPoint before = window->pos();
    // No events are processed between this move and the check, so the popover has to follow within
    // the move itself.
    main.move(main.pos() + QPoint(30, 15));
    EXPECT_EQ(window->pos(), before + QPoint(30, 15));
}

TEST_F(Popovers, OutlineOfAPanelWithItsArrow)
{
    // On a rectangle 200 wide the arrow is centred at x = 100, with its base from 90 to 110 and
    // its tip 10 beyond the edge. That makes the bounds 110 high, growing upwards from 0 to -10
    // for a top arrow and downwards from 100 to 110 for a bottom one.
    const QRectF rect(0, 0, 200, 100);
    const QPainterPath top = PopoverBackgroundShape(ArrowPosition::top).path(rect);
    // The path starts at the right end of the top edge, where the corner of radius 10 begins: 200
    // - 10 = 190.
    EXPECT_EQ(QPointF(top.elementAt(0)), QPointF(190, 0));
    EXPECT_EQ(top.boundingRect(), QRectF(0, -10, 200, 110));
    const QPainterPath bottom = PopoverBackgroundShape(ArrowPosition::bottom).path(rect);
    EXPECT_EQ(bottom.boundingRect(), QRectF(0, 0, 200, 110));

    // Keeps the end points of straight lines and drops moves and curves, so the rounded corners do
    // not get mixed up with the arrow's points.
    const auto lineTargets = [](const QPainterPath& path) {
        std::vector<QPointF> points;
        for (int i = 0; i < path.elementCount(); ++i)
            if (path.elementAt(i).type == QPainterPath::LineToElement)
                points.emplace_back(path.elementAt(i));
        return points;
    };
    // The run has to appear as neighbouring points in the same order. The outline goes clockwise,
    // so a top arrow is met from left to right and a bottom arrow from right to left.
    const auto contains = [](const std::vector<QPointF>& points, std::vector<QPointF> run) {
        return std::search(points.begin(), points.end(), run.begin(), run.end()) != points.end();
    };
    EXPECT_TRUE(contains(lineTargets(top), {{90, 0}, {100, -10}, {110, 0}}));
    EXPECT_TRUE(contains(lineTargets(bottom), {{110, 100}, {100, 110}, {90, 100}}));
    // Corners of radius 10: the corner point lies outside, the inside of the arc inside.
    for (const QPainterPath& path : {top, bottom}) {
        // The top left arc has its centre at (10, 10). The point (1, 1) is about 12.7 away and so
        // outside the radius of 10, while (4, 4) below is about 8.5 away and inside.
        for (QPointF corner : {QPointF(1, 1), QPointF(199, 1), QPointF(1, 99), QPointF(199, 99)})
            EXPECT_FALSE(path.contains(corner)) << corner.x() << "," << corner.y();
        for (QPointF inside : {QPointF(4, 4), QPointF(196, 4), QPointF(4, 96), QPointF(196, 96)})
            EXPECT_TRUE(path.contains(inside)) << inside.x() << "," << inside.y();
    }
}

TEST_F(Popovers, InAPopoverWindowAPopoverViewGreysThePanelAndNotThePadding)
{
    // Declared before the popover so that it is destroyed after it: the window a popover is
    // attached to has to outlive it.
    QWidget parent;
    parent.resize(300, 200);
    parent.show();
    PopoverWindow window(false, false, false, ArrowPosition::bottom);
    window.attachTo(&parent);
    auto* view = new PopoverView;
    view->setFixedSize(100, 50);
    window.setContent(view, true, QPointF(20, 20));
    window.show();
    const QImage picture = window.grab().toImage();
    const int pad = PopoverWindow::contentPadding;
    ASSERT_EQ(picture.size(), QSize(100 + 2 * pad, 50 + 2 * pad));
    // These points sit right against the view's edges: pad - 1 is the last column before it and
    // pad + 50 the first row below its height of 50. With the grey points at (pad, pad) and (pad +
    // 99, pad + 49), a shift of a single pixel would fail.
    for (QPoint clear : {QPoint(2, 2), QPoint(pad - 1, pad + 10), QPoint(pad + 50, pad + 50), QPoint(picture.width() - 2, 10)})
        EXPECT_EQ(qAlpha(picture.pixel(clear)), 0) << clear.x() << "," << clear.y();
    // rgb() gives a colour of full alpha, so the comparison also demands that the grey is opaque.
    for (QPoint grey : {QPoint(pad, pad), QPoint(pad + 99, pad + 49), QPoint(pad + 50, pad + 25)})
        EXPECT_EQ(picture.pixel(grey), kit::popoverGray().rgb()) << grey.x() << "," << grey.y();
}

TEST_F(Popovers, APopoverViewGreysTheWindowItMovesInto)
{
    QWidget popup;
    popup.resize(120, 60);
    auto* view = new PopoverView;
    // The view is made without a parent and gets to its window only here, so the greying has to
    // come from the move and not from construction.
    view->setParent(&popup);
    popup.show();
    const QImage picture = popup.grab().toImage();
    EXPECT_EQ(picture.pixel(2, 2), kit::popoverGray().rgb());
    // The pixel (190, 80) lies outside the old 120 by 60, so this shows that the grey covers the
    // window's new area as well.
    popup.resize(200, 90);
    EXPECT_EQ(popup.grab().toImage().pixel(190, 80), kit::popoverGray().rgb());
}

TEST_F(Popovers, TheArrowedPanelLiesUnderItsContentNotInThePadding)
{
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    PopoverWindow window(true, true, true, ArrowPosition::top);
    window.attachTo(&parent);
    // A content that draws nothing: what shows inside it is the panel.
    auto* content = new QWidget;
    content->setFixedSize(225, 60);
    window.setContent(content, true, QPointF(20, 20));
    window.show();
    const QImage picture = window.grab().toImage();
    const int pad = PopoverWindow::contentPadding;
    ASSERT_EQ(picture.size(), QSize(225 + 2 * pad, 60 + 2 * pad));
    // The panel reaches the content's far corner; the padding before its near corner is clear.
    for (QPoint inside : {QPoint(pad + 220, pad + 55), QPoint(pad + 112, pad + 30), QPoint(pad + 5, pad + 55)})
        EXPECT_GT(qAlpha(picture.pixel(inside)), 200) << inside.x() << "," << inside.y();
    for (QPoint clear : {QPoint(pad / 2, pad / 2), QPoint(pad / 2, pad + 30)})
        EXPECT_EQ(qAlpha(picture.pixel(clear)), 0) << clear.x() << "," << clear.y();
}

namespace {

// The outline covers the panel round the content and its arrow, and none of the padding's
// corners, which a screen that does not composite would draw black.
TEST_F(Popovers, TheOutlineIsThePanelAndItsArrowNotThePadding)
{
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    const int pad = PopoverWindow::contentPadding;
    for (const bool hasArrow : {true, false}) {
        SCOPED_TRACE(hasArrow);
        PopoverWindow window(true, true, hasArrow, ArrowPosition::top);
        window.attachTo(&parent);
        EXPECT_TRUE(window.outline().isEmpty()) << "nothing placed yet";
        auto* content = new QWidget;
        content->setFixedSize(200, 60);
        window.setContent(content, true, QPointF(20, 20));
        window.show();
        QCoreApplication::processEvents();
        const QRegion outline = window.outline();
        // The first two points are 12 in from the sides, past the corner radius of 10, so they are
        // covered although they lie only 1 or 2 from the top or bottom edge.
        for (QPoint in : {QPoint(pad + 12, pad + 1), QPoint(pad + 188, pad + 58), QPoint(pad + 100, pad + 30)})
            EXPECT_TRUE(outline.contains(in)) << in.x() << "," << in.y();
        // The window's four corners, and a point in the padding halfway down the left side, where
        // there is never an arrow.
        for (QPoint out : {QPoint(1, 1), QPoint(window.width() - 2, 1), QPoint(1, window.height() - 2),
                           QPoint(window.width() - 2, window.height() - 2), QPoint(pad / 2, pad + 30)})
            EXPECT_FALSE(outline.contains(out)) << out.x() << "," << out.y();
        // The arrow stands above the panel's middle.
        EXPECT_EQ(outline.contains(QPoint(pad + 100, pad - 5)), hasArrow);
        window.close();
    }
}

}  // namespace
