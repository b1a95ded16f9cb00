// The onboarding window: its height rule as a sheet, free on a screen and before one, no
// animation for an unchanged size, no resizing by the user, its own close through the manager,
// and a re-fit scheduled just before it goes.
#include "OnboardingViewTestSupport.h"

#include "../../onboarding/OnboardingWindowDouble.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/onboarding/OnboardingWindow.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QVariantAnimation>
#include <QtCore/QPointer>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace quiven;

namespace {

// Gives the window tests a teardown that takes the window factory out again, and a screen whose
// height a test can change while its window lives. The rule they pin down for a free window raises
// a fit to 600 and cuts it at the screen's limit.
class OnboardingWindowRules : public test::OnboardingViewTest {
protected:
    void TearDown() override
    {
        // The factory is set by a static call and not on this test's manager, so it is emptied
        // here, before the base class takes its own things down; otherwise it would carry over
        // into the next test.
        OnboardingManager::setWindowFactory({});
        test::OnboardingViewTest::TearDown();
    }
    // A screen whose visible part is `height` high, or none.
    OnboardingWindow::ScreenProvider screenOf(const std::optional<int>* height)
    {
        // The lambda keeps the pointer and reads the height at each call, so a test changes the
        // screen of a living window by assigning its variable. The variable must outlive the
        // window, so the tests declare it first.
        return [height](const QWidget*) -> std::optional<QRect> {
            if (!*height)
                return std::nullopt;
            return QRect(0, 0, 1600, **height);
        };
    }
};

}  // namespace

// The sheet takes its parent's 500 whatever the content wants: 100 ends there just as 2000 does,
// and the floor of 600 that holds for a free window gives way. The wanted width of 999 has no say
// either.
TEST_F(OnboardingWindowRules, ASheetOnA500PointWindowIs450By500)
{
    QWidget parent;
    parent.resize(800, 500);
    OnboardingWindow window(manager, &parent);
    EXPECT_EQ(window.maximumContentHeight(), 500);
    for (double wanted : {100.0, 499.0, 2000.0}) {
        window.applyFittingSize(QSizeF(999, wanted), false);
        EXPECT_EQ(window.size(), QSize(450, 500)) << wanted;
    }
}

TEST_F(OnboardingWindowRules, FreeOnAScreenTheHeightIsRoundedUpAndBounded)
{
    std::optional<int> screen = 1000;
    OnboardingWindow window(manager, nullptr, screenOf(&screen));
    EXPECT_EQ(window.maximumContentHeight(), 850);
    // One case for each branch: 700.2 goes up to 701, since 700 would cut the content, 300 is
    // raised to the floor, 2000 is cut to the screen's limit, and 600 stays as it is.
    const std::pair<double, int> cases[] = {{700.2, 701}, {300, 600}, {2000, 850}, {600, 600}};
    for (auto [wanted, height] : cases) {
        window.applyFittingSize(QSizeF(100, wanted), false);
        EXPECT_EQ(window.size(), QSize(450, height)) << wanted;
    }
}

// With no screen to take a limit from, the window stands at 600 whether the content wants 2000 or
// 100.
TEST_F(OnboardingWindowRules, BeforeAScreen600ThenTheScreensLimit)
{
    std::optional<int> screen;
    OnboardingWindow window(manager, nullptr, screenOf(&screen));
    window.applyFittingSize(QSizeF(450, 2000), false);
    EXPECT_EQ(window.size(), QSize(450, 600));
    window.applyFittingSize(QSizeF(450, 100), false);
    EXPECT_EQ(window.size(), QSize(450, 600));
    // Nothing notifies the window of the new screen; the next fit asks the provider again, and the
    // same wanted 2000 now gives 850.
    screen = 1000;
    window.applyFittingSize(QSizeF(450, 2000), false);
    EXPECT_EQ(window.size(), QSize(450, 850));
    // A tiny screen: the limit is lower than 600, and never below 1.
    screen = 0;
    EXPECT_EQ(window.maximumContentHeight(), 1);
}

TEST_F(OnboardingWindowRules, AnUnchangedSizeStartsNoAnimation)
{
    std::optional<int> screen = 1000;
    OnboardingWindow window(manager, nullptr, screenOf(&screen));
    settle();  // the fit queued by the construction
    // Puts the window at a known size without animation, so that the animated fit after it asks
    // for exactly the size already there.
    window.applyFittingSize(QSizeF(450, 600), false);
    window.applyFittingSize(QSizeF(450, 600), true);
    EXPECT_EQ(window.resizeAnimationCount(), 0);
    window.applyFittingSize(QSizeF(450, 700), true);
    EXPECT_EQ(window.resizeAnimationCount(), 1);
    // The height can reach 700 before the animation reports its end, so both are awaited; the last
    // fit must meet a window at rest.
    ASSERT_TRUE(waitUntil([&] { return window.height() == 700; }));
    ASSERT_TRUE(waitUntil([&] { return window.resizeAnimation()->state() == QAbstractAnimation::Stopped; }));
    // The comparison comes after the rounding: 699.5 becomes 700, the height the window has, and
    // the count stays at 1.
    window.applyFittingSize(QSizeF(450, 699.5), true);
    EXPECT_EQ(window.resizeAnimationCount(), 1);
}

// Equal minimum and maximum sizes leave no range to drag the window in. No screen is provided
// here, so the test checks the width but no particular height.
TEST_F(OnboardingWindowRules, TheUserCannotResizeIt)
{
    OnboardingWindow window(manager, nullptr);
    EXPECT_FALSE(window.isResizable());
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_EQ(window.width(), 450);
}

TEST_F(OnboardingWindowRules, ItsOwnCloseClearsTheFlagSuppressesTheDeviceAndTellsTheManagerOnce)
{
    onboarding_test::AppDelegateDouble app;
    onboarding_test::DelegateDouble delegate;
    manager->setDelegate(&delegate);
    installOnboardingWindowFactory();
    // The close suppresses the device being set up, so one must be queued and its flow started
    // before the window is presented.
    queue("F-1", DeviceType::dorvex);
    manager->start(OnboardingFlow(OnboardingFlow::FlowType::setupNewDevice));
    manager->present(nullptr);
    ASSERT_NE(manager->window(), nullptr);
    EXPECT_TRUE(app.deviceSetupWindowOpen);
    // A QPointer turns null when its object is destroyed, which lets the wait further down tell a
    // deleted window from one that is merely hidden.
    QPointer<OnboardingWindow> window;
    // The manager hands out a handle and not the widget, so the real window is looked up among the
    // application's visible top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* ow = dynamic_cast<OnboardingWindow*>(w); ow && ow->isVisible())
            window = ow;
    ASSERT_TRUE(window);
    EXPECT_EQ(window->width(), 450);
    window->close();  // as the close button does
    // These three effects are expected as soon as close() returns, with no turn of the event loop
    // in between.
    EXPECT_FALSE(app.deviceSetupWindowOpen);
    EXPECT_EQ(manager->suppressedSetupDevices.count("F-1"), 1u);
    EXPECT_EQ(delegate.closes, 1);
    // The manager lets go of the window on a later turn; the window goes with its handle.
    ASSERT_TRUE(waitUntil([&] { return manager->window() == nullptr && !window; }));
    // The window is gone by now, so a further dismissal finds nothing to close and the delegate's
    // count stays at 1.
    manager->dismissWindow();
    EXPECT_EQ(delegate.closes, 1);
    // The delegate is a local of this test while the manager lives on into the teardown, so the
    // pointer is taken back first.
    manager->setDelegate(nullptr);
}

// Here the close starts from the manager and not from the window. The window's own closing must
// not report a second time, so the delegate is counted once at once and again after the event loop
// has run.
TEST_F(OnboardingWindowRules, TheManagersDismissalOfAFreeWindowTellsItOnce)
{
    onboarding_test::AppDelegateDouble app;
    onboarding_test::DelegateDouble delegate;
    manager->setDelegate(&delegate);
    installOnboardingWindowFactory();
    manager->present(nullptr);
    ASSERT_NE(manager->window(), nullptr);
    manager->dismissWindow();
    EXPECT_EQ(delegate.closes, 1);
    EXPECT_FALSE(app.deviceSetupWindowOpen);
    settle();
    EXPECT_EQ(delegate.closes, 1);
    manager->setDelegate(nullptr);
}

// The same single report is expected when the window hangs on a parent as its sheet, where the
// handle also names that parent.
TEST_F(OnboardingWindowRules, ASheetIsEndedByItsParent)
{
    onboarding_test::AppDelegateDouble app;
    onboarding_test::DelegateDouble delegate;
    manager->setDelegate(&delegate);
    installOnboardingWindowFactory();
    QWidget parent;
    parent.resize(800, 700);
    parent.show();
    manager->present(&parent);
    ASSERT_NE(manager->window(), nullptr);
    EXPECT_EQ(manager->window()->sheetParent(), &parent);
    manager->dismissWindow();
    EXPECT_EQ(delegate.closes, 1);
    settle();
    EXPECT_EQ(delegate.closes, 1);
    manager->setDelegate(nullptr);
}

TEST_F(OnboardingWindowRules, AResizeScheduledBeforeTheWindowGoesDoesNothing)
{
    std::optional<int> screen = 1000;
    auto* window = new OnboardingWindow(manager, nullptr, screenOf(&screen));
    std::shared_ptr<OnboardingWindowHandle> handle = window->handle();
    // Runs off the fit queued by the construction, so that only the one scheduled next is pending
    // when the window goes.
    settle();
    handle->scheduleResize(true);
    // No event is processed between the scheduling and this reset, so the fit is still waiting
    // when its window is destroyed.
    handle.reset();  // lets the window go
    settle();
    // Nothing was left to run; a handle without its window does nothing either.
    auto* other = new OnboardingWindow(manager, nullptr, screenOf(&screen));
    std::shared_ptr<OnboardingWindowHandle> second = other->handle();
    // The opposite order: the window dies first and the handle survives. Each call on the handle
    // must then notice the missing window, and the sheet parent reads as null.
    delete other;
    second->scheduleResize(true);
    second->makeKeyAndOrderFront();
    EXPECT_EQ(second->sheetParent(), nullptr);
    settle();
}

TEST_F(OnboardingWindowRules, AFitFollowsTheContentOnAScreen)
{
    std::optional<int> screen = 1000;
    OnboardingWindow window(manager, nullptr, screenOf(&screen));
    settle();
    const int wanted = window.view()->fittingSize().height();
    // The queued fit has already run, so the height must follow the content, raised to 600 if
    // lower and cut to 850 if higher.
    EXPECT_EQ(window.height(), std::min(std::max(wanted, 600), 850));
}

TEST_F(OnboardingWindowRules, AFitScheduledWithANavigationMeasuresTheNewPage)
{
    std::optional<int> screen = 1000;
    queue("F-1", DeviceType::tessuk);
    manager->start(OnboardingFlow(OnboardingFlow::FlowType::setupNewDevice));
    manager->advance();
    OnboardingWindow window(manager, nullptr, screenOf(&screen));
    window.show();
    settle();
    // The page before the navigation fits in the floor of 600, so any greater height later can
    // come only from the new page.
    ASSERT_EQ(window.height(), 600);
    // The tracking page needs more than 600: its wrapped lines at the fixed width.
    manager->advance(OnboardingStep::StepType::enableTracking);
    // Scheduled in the same turn as the navigation, perhaps before the view shows the new page;
    // the fit must still measure that page and not the one left behind.
    window.scheduleResize(false);
    ASSERT_TRUE(waitUntil([&] { return window.view()->presentedContentID().step == Type::enableTracking; }));
    settle();
    const int wanted = std::min(std::max(window.view()->fittingSize().height(), 600), 850);
    EXPECT_GT(wanted, 600);
    EXPECT_EQ(window.height(), wanted);
}

namespace {

// The heights the window takes, one for each resize.
struct Heights : QObject {
    std::vector<int> seen;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A widget already has its new size when Qt sends it a resize event, so height() gives the
        // height just taken.
        if (event->type() == QEvent::Resize)
            seen.push_back(static_cast<QWidget*>(watched)->height());
        // False lets the event go on to the window; the filter only watches.
        return false;
    }
};

// The events of one type that reach an object.
struct Count : QObject {
    QEvent::Type type;
    int count = 0;
    explicit Count(QEvent::Type t) : type(t) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The comparison adds 1 for an event of the wanted type and 0 for others.
        count += event->type() == type;
        return false;
    }
};

}  // namespace

TEST_F(OnboardingWindowRules, AnAnimatedFitMovesOneWayFromTheHeightItHasToItsEnd)
{
    std::optional<int> screen = 1000;
    OnboardingWindow window(manager, nullptr, screenOf(&screen));
    window.show();
    settle();
    window.applyFittingSize(QSizeF(450, 600), false);
    const auto stopped = [&] { return window.resizeAnimation()->state() == QAbstractAnimation::Stopped; };
    // A fit after another that ended: it starts where the first one left the window.
    const std::pair<int, int> moves[] = {{600, 700}, {700, 800}, {800, 650}};
    // Each move starts where the one before it ended, and the last one shrinks, which turns the
    // comparison round.
    for (auto [from, to] : moves) {
        Heights heights;
        window.installEventFilter(&heights);
        window.applyFittingSize(QSizeF(450, to), true);
        ASSERT_TRUE(waitUntil([&] { return window.height() == to && stopped(); })) << to;
        window.removeEventFilter(&heights);
        // With no height recorded the loop below would check nothing and pass.
        ASSERT_FALSE(heights.seen.empty()) << to;
        for (size_t i = 0; i < heights.seen.size(); ++i) {
            // The first recorded height is compared with the starting one. If the move from 700 to
            // 800 began again at 600, its first heights would lie below 700 and fail here.
            const int before = i == 0 ? from : heights.seen[i - 1];
            EXPECT_TRUE(to > from ? heights.seen[i] >= before : heights.seen[i] <= before)
                << from << " to " << to << ": " << before << " then " << heights.seen[i];
        }
    }
}

TEST_F(OnboardingWindowRules, APageThatGrowsIsFittedWithoutANavigationAndOnlyOnce)
{
    std::optional<int> screen = 1000;
    OnboardingWindow window(manager, nullptr, screenOf(&screen));
    window.show();
    settle();
    // No animated fit may have run yet, so a missing animation counts as stopped too.
    const auto stopped = [&] { return !window.resizeAnimation() || window.resizeAnimation()->state() == QAbstractAnimation::Stopped; };
    ASSERT_TRUE(waitUntil(stopped));
    QWidget* page = window.view()->page();
    ASSERT_TRUE(page);
    const int before = window.height();
    // The page asks for more room of itself; nobody schedules a fit.
    page->setMinimumHeight(760);
    ASSERT_TRUE(waitUntil([&] { return window.height() > before && stopped(); })) << window.height();
    EXPECT_EQ(window.height(), std::min(std::max(window.view()->fittingSize().height(), 600), 850));
    // The view needs room around the page, so the window ends higher than the page's own 760.
    EXPECT_GT(window.height(), 760);
    settle();

    // Fitted, the window stays still: its own measure calls for no fit after it.
    Count requests(QEvent::LayoutRequest);
    window.view()->installEventFilter(&requests);
    const int animations = window.resizeAnimationCount();
    QElapsedTimer idle;
    idle.start();
    // Serves as a plain wait that keeps events running for 300 ms. A measure that caused its own
    // layout request would show up here as a growing count.
    waitUntil([&] { return idle.elapsed() > 300; });
    window.view()->removeEventFilter(&requests);
    EXPECT_LE(requests.count, 1);
    EXPECT_EQ(window.resizeAnimationCount(), animations);

    // And back when it shrinks.
    page->setMinimumHeight(0);
    ASSERT_TRUE(waitUntil([&] { return window.height() < 760 && stopped(); })) << window.height();
}

// The page that leaves fades out where it stood, out of the layout: the fit made with the
// navigation is already the new page's, and the window does not fit again when the fade ends.
TEST_F(OnboardingWindowRules, TheLeavingPageHasNoSayInTheFitOfTheNextOne)
{
    std::optional<int> screen = 1000;
    queue("F-1", DeviceType::tessuk);
    manager->start(OnboardingFlow(OnboardingFlow::FlowType::setupNewDevice));
    manager->advance(OnboardingStep::StepType::enableTracking);
    OnboardingWindow window(manager, nullptr, screenOf(&screen));
    window.show();
    settle();
    window.resizeToFitContent(false);
    const int tracking = window.height();
    // Only a page taller than 600 can show its influence; a lower one would give the floor with or
    // without the fade.
    ASSERT_GT(tracking, 600) << "a tall page to leave";

    manager->advance(OnboardingStep::StepType::success);
    ASSERT_TRUE(waitUntil([&] { return window.view()->presentedContentID().step == Type::success; }));
    ASSERT_FALSE(window.view()->contentFades().isEmpty()) << "the tracking page is still fading out";
    window.resizeToFitContent(false);
    const int withTheFade = window.height();
    // Moves each fade to its end by hand, so the second measure is taken without the old page and
    // without waiting for real time.
    for (QAbstractAnimation* fade : window.view()->contentFades())
        fade->setCurrentTime(fade->totalDuration());
    settle();
    window.resizeToFitContent(false);
    EXPECT_EQ(withTheFade, window.height()) << "the tracking page was " << tracking;
}
