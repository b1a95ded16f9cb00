// The sessions list and window over a sessions view model fed by direct calls on the main
// queue: the list's rows, their padding and dividers and their actions; the window's opening,
// size, place, closing and return from the dock.
#include "HandoffUiFixture.h"

#include "alert/GenericError.h"
#include "ui/handoff/FailedHandoffView.h"
#include "ui/handoff/HandoffRequestView.h"
#include "ui/handoff/HandoffSessionView.h"
#include "ui/handoff/HandoffSessionsView.h"
#include "ui/handoff/HandoffSessionsWindowController.h"
#include "ui/handoff/OngoingHandoffSessionView.h"

#include <QtGui/QScreen>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

namespace handoff_test {
namespace {

using List = HandoffUi;

// Feeds a sessions view model by direct calls and checks what the list and the window controller
// make of each change. A list built on the model follows it at once, so the list tests look at the
// rows right after a call. The controller gets its changes through the main queue, so the window
// tests wait with delivered() before they look. The controller is destroyed before the base
// TearDown, which then clears the deletions and queued work it may leave behind.
class Window : public HandoffUi {
protected:
    void TearDown() override
    {
        controller.reset();
        HandoffUi::TearDown();
    }
    // The controller's deliveries come on the main queue.
    bool delivered(const std::function<bool()>& condition)
    {
        // The wait ends as soon as the condition holds and gives up after 10 seconds, so a
        // delivery that does not come fails the test instead of hanging it.
        return quiven::test::processEventsUntil(condition, std::chrono::seconds(10));
    }
    QWidget* window() const { return controller->window(); }
    static QPoint screenCentre(QWidget* w) { return w->screen()->availableGeometry().center(); }

    std::shared_ptr<HandoffSessionsViewModel> model = std::make_shared<HandoffSessionsViewModel>();
    std::unique_ptr<HandoffSessionsWindowController> controller;
};

// The nguid is the one thing that differs between numbers. The same number gives an equal id each
// time, so a test can update or remove a session by calling this again.
HandoffSessionMetadata numbered(int n)
{
    return meta(HandoffType::push, "H1", "H2", "H1", "N" + std::to_string(n));
}

// Top padding is missing on the first row and the divider on the last. A single row is both first
// and last and has neither, but every row keeps its bottom padding.
TEST_F(List, RowsArePaddedAndDividedByTheirPlace)
{
    auto model = std::make_shared<HandoffSessionsViewModel>();
    HandoffSessionsView list(model, ticks);
    EXPECT_TRUE(list.rows().empty());
    const int pad = list.rowPadding(0).bottom();
    model->handoffDidStart(numbered(1), true);
    ASSERT_EQ(list.rows().size(), 1u);
    EXPECT_EQ(list.rowPadding(0).top(), 0);
    EXPECT_GT(list.rowPadding(0).bottom(), 0);
    EXPECT_FALSE(list.hasDivider(0));
    model->handoffDidStart(numbered(2), true);
    model->handoffDidStart(numbered(3), true);
    ASSERT_EQ(list.rows().size(), 3u);
    struct Place {
        bool top, divider;
    } places[] = {{false, true}, {true, true}, {true, false}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list.rowPadding(i).top() > 0, places[i].top) << i;
        EXPECT_GT(list.rowPadding(i).bottom(), 0) << i;
        EXPECT_EQ(list.hasDivider(i), places[i].divider) << i;
    }
    // The former second row becomes first and loses its top padding.
    HandoffSessionView* second = list.rows()[1];
    model->removeSession(numbered(1).id());
    ASSERT_EQ(list.rows().size(), 2u);
    // The same widget moves up rather than being built again, so its state stays with it.
    EXPECT_EQ(list.rows()[0], second);
    EXPECT_EQ(list.rowPadding(0).top(), 0);
    (void)pad;
    settle();
}

TEST_F(List, ARowKeepsItsCountAcrossPublicationsAndItsActionsReachTheModel)
{
    auto model = std::make_shared<HandoffSessionsViewModel>();
    HandoffSessionsView list(model, ticks);
    std::vector<HandoffSession> cancels;
    auto subscription = model->requestCancelPassthroughSubject().sink([&](const HandoffSession& s) { cancels.push_back(s); });
    const HandoffSessionMetadata pull = meta(HandoffType::pull, "H1", "H2", "H1");
    model->handoffDidReceiveRequest(pull, 30'000'000'000u, [](HandoffRequestResponse) {});
    HandoffSessionView* row = list.rows()[0];
    ticks->tick(3);
    model->handoffDidUpdate(pull, uint32_t(4));
    ASSERT_EQ(list.rows()[0], row);
    // 30 seconds less 3 ticks: the new job id reached the row without starting its count again.
    EXPECT_EQ(row->request()->timeoutInSeconds(), 27u);

    // A push waiting with its job: the list's cancel sends the session the row shows.
    const HandoffSessionMetadata push = numbered(2);
    model->handoffDidStart(push, true);
    model->handoffDidUpdate(push, uint32_t(7));
    ASSERT_EQ(list.rows().size(), 2u);
    // Rows stand in the order in which the sessions came, so the push is the second one.
    OngoingHandoffSessionView* ongoing = list.rows()[1]->ongoing();
    ASSERT_TRUE(ongoing);
    ASSERT_TRUE(ongoing->cancelShown());
    ongoing->cancelButton()->click();
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].jobId, 7u);
    // The model both publishes the cancelled session and remembers that its cancel was asked for.
    EXPECT_TRUE(model->isCancelRequested(push));

    // Cleared from its row: every session of that id goes, and the row with it.
    model->handoffDidFinish(pull, LocalizedError(GenericError{"it broke"}), {});
    // The failure replaces the request body inside the same row, which is still the first.
    ASSERT_TRUE(list.rows()[0]->failed());
    list.rows()[0]->failed()->clearButton()->click();
    ASSERT_EQ(list.rows().size(), 1u);
    EXPECT_EQ(model->sessions().size(), 1u);
    settle();
    // The pull's request was the one row with a limit; its timer must have gone with its body.
    EXPECT_EQ(ticks->running(), 0);
}

// The window exists just as long as there are sessions. The first one creates it, later ones reuse
// it where it stands, and the removal of the last one destroys it.
TEST_F(Window, TheFirstSessionOpensItCentredAndTheLastClosesIt)
{
    controller = std::make_unique<HandoffSessionsWindowController>(model, ticks);
    settle();
    EXPECT_FALSE(window());
    model->handoffDidStart(numbered(1), true);
    ASSERT_TRUE(delivered([&] { return window() != nullptr; }));
    QWidget* w = window();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(w->width(), HandoffSessionsWindowController::windowWidth);
    EXPECT_EQ(w->height(), controller->sessionsView()->sizeHint().height());
    EXPECT_LE(w->height(), HandoffSessionsWindowController::maxContentHeight);
    // Two pixels of slack allow for rounding when the window and the screen cannot share an exact
    // centre.
    EXPECT_LE((w->frameGeometry().center() - screenCentre(w)).manhattanLength(), 2);
    EXPECT_TRUE(w->windowTitle().isEmpty());
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    // A change keeps its place and fits the height.
    w->move(20, 30);
    // The place is read back after the move, so the later check compares with where the window
    // really ended up.
    const QPoint place = w->pos();
    const int oneRow = w->height();
    model->handoffDidStart(numbered(2), true);
    ASSERT_TRUE(delivered([&] { return controller->sessionsView()->rows().size() == 2 && w->height() > oneRow; }));
    EXPECT_EQ(window(), w);
    EXPECT_EQ(w->pos(), place);

    // Minimised, the next change brings it back.
    w->setWindowState(Qt::WindowMinimized);
    model->handoffDidUpdate(numbered(2), uint32_t(3));
    ASSERT_TRUE(delivered([&] { return !(w->windowState() & Qt::WindowMinimized); }));

    // The last session goes: the window is closed and dropped.
    QPointer<QWidget> old = w;
    model->removeSession(numbered(1).id());
    model->removeSession(numbered(2).id());
    // A QPointer becomes null when its widget is deleted, so this waits for the real end of the
    // window and not just for the controller to let go of it.
    ASSERT_TRUE(delivered([&] { return window() == nullptr && old.isNull(); }));
    model->handoffDidStart(numbered(3), true);
    ASSERT_TRUE(delivered([&] { return window() != nullptr; }));
    // The new window is centred again; the place the old one was moved to is not remembered.
    EXPECT_LE((window()->frameGeometry().center() - screenCentre(window())).manhattanLength(), 2);
    settle();
}

// Eight rows need more height than the window may take. The window stops at its greatest height
// and keeps its width, and the rest is reached by scrolling.
TEST_F(Window, ManySessionsScrollInsideTheHighestList)
{
    controller = std::make_unique<HandoffSessionsWindowController>(model, ticks);
    for (int n = 1; n <= 8; ++n)
        model->handoffDidStart(numbered(n), true);
    ASSERT_TRUE(delivered([&] { return window() && controller->sessionsView()->rows().size() == 8; }));
    settle();
    EXPECT_EQ(window()->height(), HandoffSessionsWindowController::maxContentHeight);
    EXPECT_EQ(window()->width(), HandoffSessionsWindowController::windowWidth);
    // A maximum above 0 means the scroll bar has a range, so some rows lie outside the visible
    // part.
    EXPECT_GT(controller->sessionsView()->verticalScrollBar()->maximum(), 0);
    save(*window(), "window-scrolling");
}

}  // namespace
}  // namespace handoff_test
