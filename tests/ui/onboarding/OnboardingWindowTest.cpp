// The onboarding window: its height rule as a sheet, free on a screen and before one, no
// animation for an unchanged size, no resizing by the user, its own close through the manager,
// and a re-fit scheduled just before it goes.
#include "OnboardingViewTestSupport.h"

#include "../../onboarding/OnboardingWindowDouble.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/onboarding/OnboardingWindow.h"

#include <QtCore/QVariantAnimation>
#include <QtCore/QPointer>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace quiven;

namespace {

class OnboardingWindowRules : public test::OnboardingViewTest {
protected:
    void TearDown() override
    {
        OnboardingManager::setWindowFactory({});
        test::OnboardingViewTest::TearDown();
    }
    // A screen whose visible part is `height` high, or none.
    OnboardingWindow::ScreenProvider screenOf(const std::optional<int>* height)
    {
        return [height](const QWidget*) -> std::optional<QRect> {
            if (!*height)
                return std::nullopt;
            return QRect(0, 0, 1600, **height);
        };
    }
};

}  // namespace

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
    const std::pair<double, int> cases[] = {{700.2, 701}, {300, 600}, {2000, 850}, {600, 600}};
    for (auto [wanted, height] : cases) {
        window.applyFittingSize(QSizeF(100, wanted), false);
        EXPECT_EQ(window.size(), QSize(450, height)) << wanted;
    }
}

TEST_F(OnboardingWindowRules, BeforeAScreen600ThenTheScreensLimit)
{
    std::optional<int> screen;
    OnboardingWindow window(manager, nullptr, screenOf(&screen));
    window.applyFittingSize(QSizeF(450, 2000), false);
    EXPECT_EQ(window.size(), QSize(450, 600));
    window.applyFittingSize(QSizeF(450, 100), false);
    EXPECT_EQ(window.size(), QSize(450, 600));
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
    window.applyFittingSize(QSizeF(450, 600), false);
    window.applyFittingSize(QSizeF(450, 600), true);
    EXPECT_EQ(window.resizeAnimationCount(), 0);
    window.applyFittingSize(QSizeF(450, 700), true);
    EXPECT_EQ(window.resizeAnimationCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return window.height() == 700; }));
    ASSERT_TRUE(waitUntil([&] { return window.resizeAnimation()->state() == QAbstractAnimation::Stopped; }));
    window.applyFittingSize(QSizeF(450, 699.5), true);
    EXPECT_EQ(window.resizeAnimationCount(), 1);
}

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
    queue("F-1", DeviceType::dorvex);
    manager->start(OnboardingFlow(OnboardingFlow::FlowType::setupNewDevice));
    manager->present(nullptr);
    ASSERT_NE(manager->window(), nullptr);
    EXPECT_TRUE(app.deviceSetupWindowOpen);
    QPointer<OnboardingWindow> window;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* ow = dynamic_cast<OnboardingWindow*>(w); ow && ow->isVisible())
            window = ow;
    ASSERT_TRUE(window);
    EXPECT_EQ(window->width(), 450);
    window->close();  // as the close button does
    EXPECT_FALSE(app.deviceSetupWindowOpen);
    EXPECT_EQ(manager->suppressedSetupDevices.count("F-1"), 1u);
    EXPECT_EQ(delegate.closes, 1);
    // The manager lets go of the window on a later turn; the window goes with its handle.
    ASSERT_TRUE(waitUntil([&] { return manager->window() == nullptr && !window; }));
    manager->dismissWindow();
    EXPECT_EQ(delegate.closes, 1);
    manager->setDelegate(nullptr);
}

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
    settle();
    handle->scheduleResize(true);
    handle.reset();  // lets the window go
    settle();
    // Nothing was left to run; a handle without its window does nothing either.
    auto* other = new OnboardingWindow(manager, nullptr, screenOf(&screen));
    std::shared_ptr<OnboardingWindowHandle> second = other->handle();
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
    ASSERT_EQ(window.height(), 600);
    // The tracking page needs more than 600: its wrapped lines at the fixed width.
    manager->advance(OnboardingStep::StepType::enableTracking);
    window.scheduleResize(false);
    ASSERT_TRUE(waitUntil([&] { return window.view()->presentedContentID().step == Type::enableTracking; }));
    settle();
    const int wanted = std::min(std::max(window.view()->fittingSize().height(), 600), 850);
    EXPECT_GT(wanted, 600);
    EXPECT_EQ(window.height(), wanted);
}
