// The onboarding window as the manager presents, re-fits and closes it (through the window
// double), the application delegate's deviceSetupWindowOpen beside it, and the manager's
// driver-change observer, over the in-process stand-in's Dorvex (set up) and Tessuk (not yet).
#include "OnboardingPresentationFixture.h"

#include <gtest/gtest.h>

#include <vector>

using onboarding_test::presentingWindow;

namespace {

using Presentation = OnboardingPresentation<OnboardingCloudFixture>;
using Calls = std::vector<std::string>;

}  // namespace

TEST_F(Presentation, AFreeWindowIsCentredKeyAndInFrontAndComesToTheFrontAgain)
{
    onboarding->start(flowOf({Type::signIn}));
    onboarding->present(nullptr);
    ASSERT_EQ(made.windows.size(), 1u);
    EXPECT_EQ(made.last()->presentingWindow, nullptr);
    EXPECT_EQ(made.last()->model.lock(), onboarding);
    EXPECT_EQ(made.last()->calls, (Calls{"center", "keyAndFront"}));
    EXPECT_EQ(onboarding->window(), made.last());
    EXPECT_TRUE(app.deviceSetupWindowOpen);

    onboarding->present(nullptr);
    ASSERT_EQ(made.windows.size(), 1u);
    EXPECT_EQ(made.last()->calls.back(), "keyAndFront");
    EXPECT_EQ(made.last()->sheetsBegun, 0);
    // A free window given a window to present on becomes its sheet.
    onboarding->present(presentingWindow(0));
    EXPECT_EQ(made.last()->sheetsBegun, 1);
    EXPECT_EQ(made.last()->sheetParent(), presentingWindow(0));
}

TEST_F(Presentation, ASheetIsAttachedOnceAndEndsWithOne)
{
    onboarding->start(flowOf({Type::signIn}));
    onboarding->present(presentingWindow(0));
    ASSERT_EQ(made.windows.size(), 1u);
    EXPECT_EQ(made.last()->presentingWindow, presentingWindow(0));
    EXPECT_EQ(made.last()->calls, Calls{"beginSheet"});
    onboarding->present(presentingWindow(1));
    EXPECT_EQ(made.last()->sheetsBegun, 1);
    EXPECT_EQ(made.last()->sheetParent(), presentingWindow(0));
    EXPECT_EQ(made.last()->calls.back(), "keyAndFront");

    onboarding->dismissWindow();
    EXPECT_EQ(made.last()->endedWith, std::vector<int>{1});
    EXPECT_EQ(std::count(made.last()->calls.begin(), made.last()->calls.end(), "close"), 0);
    EXPECT_EQ(onboarding->window(), nullptr);
    EXPECT_FALSE(app.deviceSetupWindowOpen);
    EXPECT_EQ(delegate.closes, 1);
    EXPECT_FALSE(onboarding->currentFlow());
}

TEST_F(Presentation, EveryWayOutClearsTheFlagAndTellsTheDelegateOnce)
{
    struct Case {
        const char* name;
        bool sheet;
        std::function<void(quiven::OnboardingManager&, onboarding_test::WindowDouble&)> leave;
    };
    const Case cases[] = {
        {"dismissed free window", false, [](auto& m, auto&) { m.dismissWindow(); }},
        {"dismissed sheet", true, [](auto& m, auto&) { m.dismissWindow(); }},
        {"finished", false, [](auto& m, auto&) { m.finish(); }},
        {"advanced past the last step", true, [](auto& m, auto&) { m.advance(); }},
        {"closed by the user", false, [](auto&, auto& w) { w.close(); }},
        {"sheet closed by the user", true, [](auto&, auto& w) { w.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.closes = 0;
        onboarding->start(flowOf({Type::signIn}));
        onboarding->present(c.sheet ? presentingWindow(0) : nullptr);
        ASSERT_TRUE(app.deviceSetupWindowOpen);
        auto window = made.windows.back();
        c.leave(*onboarding, *window);
        EXPECT_FALSE(app.deviceSetupWindowOpen);
        EXPECT_EQ(onboarding->window(), nullptr);
        EXPECT_EQ(delegate.closes, 1);
        // Once per presentation: a second clean-up, or the window's own close after the
        // manager's, tells nobody again.
        onboarding->windowDidClose();
        window->close();
        EXPECT_EQ(delegate.closes, 1);
        EXPECT_FALSE(app.deviceSetupWindowOpen);
    }
}

TEST_F(Presentation, TheUsersCloseDuringSetUpSuppressesTheDevice)
{
    queue(kTessuk, quiven::DeviceType::tessuk);
    onboarding->start(flowOf({Type::setupDevice, Type::configureDevice, Type::success}));
    onboarding->present(nullptr);
    ASSERT_TRUE(onboarding->isDeviceSetupFlow());
    made.last()->close();
    EXPECT_TRUE(onboarding->suppressedSetupDevices.contains(kTessuk));
    EXPECT_TRUE(onboarding->deviceSetup().queue.devices.empty());
    EXPECT_FALSE(onboarding->currentFlow());
    EXPECT_EQ(delegate.closes, 1);
    EXPECT_FALSE(app.deviceSetupWindowOpen);
    EXPECT_FALSE(onboarding->isSetupCandidate(kTessuk));
}

TEST_F(Presentation, TheWindowIsRefittedAfterTheFlowMovesAndNotOnceItIsGone)
{
    onboarding->start(flowOf({Type::setupDevice, Type::configureDevice, Type::success}));
    onboarding->present(nullptr);
    auto window = made.windows.back();
    onboarding->advance();
    ASSERT_TRUE(waitUntil([&] { return window->resizes >= 1; }));
    EXPECT_TRUE(window->resizedAnimated);
    const int before = window->resizes;
    onboarding->goBack();
    ASSERT_TRUE(waitUntil([&] { return window->resizes > before; }));

    onboarding->refreshPresentation();
    onboarding->dismissWindow();
    const int atDismiss = window->resizes;
    drainChanges(0);  // a later turn of the main queue has run
    EXPECT_EQ(window->resizes, atDismiss);
}

TEST_F(Presentation, ADriverChangeDuringTheSignInFlowClosesNothing)
{
    onboarding->start(flowOf({Type::signIn}));
    onboarding->present(nullptr);
    plugAndDrain(kTessuk, false);
    plugAndDrain(kDorvex, false);
    EXPECT_EQ(onboarding->window(), made.last());
    EXPECT_TRUE(app.deviceSetupWindowOpen);
    EXPECT_EQ(delegate.closes, 0);
}

TEST_F(Presentation, DetachingTheDeviceBeingSetUpClosesTheWindowUnlessItsFirmwareIsUpdated)
{
    queue(kTessuk, quiven::DeviceType::tessuk);
    onboarding->start(flowOf({Type::setupDevice, Type::configureDevice, Type::success}));
    onboarding->present(nullptr);

    onboarding->setFirmware({.isUpdateInProgress = true, .canCancelUpdateCheck = false});
    plugAndDrain(kTessuk, false);
    EXPECT_EQ(onboarding->window(), made.last());
    EXPECT_EQ(delegate.closes, 0);
    // Another device's change is looked at too: the Tessuk is still away, and nothing closes
    // while the update runs.
    plugAndDrain(kDorvex, false);
    EXPECT_EQ(onboarding->window(), made.last());

    // Once the update is over, the next change finds the device gone.
    onboarding->setFirmware({});
    plugAndDrain(kDorvex, true);
    EXPECT_EQ(onboarding->window(), nullptr);
    EXPECT_EQ(delegate.closes, 1);
    EXPECT_FALSE(app.deviceSetupWindowOpen);
    // Gone by the manager's doing, not the user's: the device is not suppressed.
    EXPECT_FALSE(onboarding->suppressedSetupDevices.contains(kTessuk));
}

TEST_F(Presentation, AChangeAfterTheManagerIsGoneDoesNothingAndTwoManagersHaveTwoNames)
{
    auto second = std::make_shared<quiven::OnboardingManager>(client, manager, provisioning);
    EXPECT_NE(second->driverObserverID(), onboarding->driverObserverID());
    EXPECT_EQ(second->driverObserverID().rfind("OnboardingManager.", 0), 0u);
    EXPECT_EQ(second->driverObserverID().size(), std::string("OnboardingManager.").size() + 36);

    // Both observers hear the change; the second manager goes before the main queue runs the
    // check it scheduled, which then finds nobody.
    queue(kTessuk, quiven::DeviceType::tessuk);
    onboarding->start(flowOf({Type::setupDevice, Type::configureDevice, Type::success}));
    onboarding->present(nullptr);
    const int before = *changes;
    plug(kTessuk, false);
    ASSERT_TRUE(recordedChange(before));
    std::weak_ptr<quiven::OnboardingManager> gone = second;
    second.reset();
    EXPECT_TRUE(gone.expired());
    drainChanges(before + 1);
    ASSERT_TRUE(waitUntil([&] { return onboarding->window() == nullptr; }));
    EXPECT_EQ(delegate.closes, 1);
}
