// The main menu's actions: New Container, Sign In and Sign Out with the account manager against
// the mock cloud, and Check for Updates.
#include "ShellFixture.h"

#include "security/links/HelpLinkConstants.h"
#include "ui/kit/SheetWindow.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"
#include "foundation/DisplayNames.h"
#include "ui/dialogs/views/NewContainerViewController.h"
#include "ui/shell/SegmentedControl.h"
#include "ui/usage/UsageController.h"

namespace shell_test {

namespace {

// The tests share one tear-down because a scene registration goes through static calls and is not
// tied to the fixture object. It runs after each test, including one ended early by a failed
// ASSERT and those that registered nothing.
class MenuActions : public ShellFixture {
protected:
    void TearDown() override
    {
        // The registered lambda holds references to locals of the test body, which are gone by
        // now. Dropping the scene before the base tear-down keeps it from being called with them
        // dangling.
        quiven::StoryboardManager::unregisterScene(quiven::StoryboardName::newContainer,
                                                   quiven::SceneIdentifier::newContainerWindow);
        ShellFixture::TearDown();
    }
};

}  // namespace

TEST_F(MenuActions, NewContainerFromStatusSwitchesToUsageFirst)
{
    // The New Container sheet's scene, noting the tab shown when it is made.
    std::vector<QPointer<QDialog>> sheets;
    // The tab has to be noted inside the factory: looking at it after the call would give "usage"
    // even if the sheet had been made first and the tab switched later.
    std::vector<std::string> tabWhenMade;
    quiven::StoryboardManager::registerScene(quiven::StoryboardName::newContainer, quiven::SceneIdentifier::newContainerWindow,
                                             [&]() -> QObject* {
                                                 auto* w = new quiven::SheetWindow;
                                                 // The QPointer turns null if the sheet is deleted,
                                                 // so the wait below tests the pointer before asking
                                                 // whether it is visible.
                                                 sheets.emplace_back(w);
                                                 tabWhenMade.push_back(visibleTab());
                                                 return new quiven::WindowController(w, new quiven::NewContainerViewController);
                                             });
    openWindow();
    // Starting on the status tab makes the later "usage" the result of the menu action and not of
    // the opening state.
    main()->statusMenuItem();
    ASSERT_EQ(visibleTab(), "status");
    main()->newContainerMenuItem();
    EXPECT_EQ(visibleTab(), "usage");
    EXPECT_EQ(controller->segmentedControl()->selectedSegment(), 0);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(tabWhenMade[0], "usage");
    // The sheet begins once the devices have been refreshed.
    ASSERT_TRUE(waitUntil([&] { return sheets[0] && sheets[0]->isVisible(); }));
    auto* content = sheets[0]->findChild<quiven::NewContainerViewController*>();
    ASSERT_NE(content, nullptr);
    const auto& shown = main()->usageController->currentlyDisplayed;
    ASSERT_TRUE(shown);
    // The sheet's device follows the usage view: with a real GUID displayed it is that one, and
    // with the invalid GUID displayed it is the first entry of the display order.
    EXPECT_EQ(content->currentGUID,
              *shown == quiven::invalidGUID() ? main()->usageController->displayOrder.front().deviceGUID : *shown);
    EXPECT_EQ(quiven::kit::sheetParent(sheets[0]), window());
    EXPECT_TRUE(main()->usageController->canCreateContainer());
}

TEST_F(MenuActions, SignOutForgetsTheAccountAndStartsOnboardingOver)
{
    signIn(kAlice);
    openWindow();
    ASSERT_EQ(quiven::shell::menuItemTag(delegate->signOutInMenuItem()), 2);
    // Seeded so that the empty set checked after sign-out shows a real clearing.
    main()->onboardingManager->suppressedSetupDevices.insert(kDorvex);

    main()->signOutMenuItem(delegate->signOutInMenuItem());
    EXPECT_FALSE(manager->currentAccount().has_value());
    // The keychain has no item under the account's key any more.
    const auto stored = manager->storage().storedAccount(kAlice);
    // The lookup result is an optional inside an optional; an empty one at either level passes,
    // and only an account actually held fails.
    EXPECT_FALSE(stored.has_value() && stored->has_value());
    // The restart: the suppressed devices and the completion are cleared, nothing is shown
    // until the next entry starts a flow, which then offers the sign-in again.
    EXPECT_TRUE(main()->onboardingManager->suppressedSetupDevices.empty());
    EXPECT_FALSE(main()->onboardingManager->hasCompletedOnboarding());
    EXPECT_TRUE(onboarding->shown.empty());
    // The restart emptied the set, so this device is suppressed anew before the flow is compared
    // with the sign-in flow.
    main()->onboardingManager->suppressedSetupDevices.insert(kTessuk);
    EXPECT_TRUE(run(main()->onboardingManager->startIfNeeded()));
    EXPECT_EQ(main()->onboardingManager->currentFlow(), signInFlow());
    EXPECT_EQ(quiven::shell::menuItemTag(delegate->signOutInMenuItem()), 1);
    EXPECT_EQ(delegate->signOutInMenuItem()->text(), "Sign In");
}

TEST_F(MenuActions, SignInOpensTheSignInSheetAndTouchesNoAccount)
{
    openWindow();
    ASSERT_EQ(quiven::shell::menuItemTag(delegate->signOutInMenuItem()), 1);
    // Counting before the click leaves out whatever opening the window had already sent.
    const size_t requestsBefore = requests("/").size();
    main()->signOutMenuItem(delegate->signOutInMenuItem());
    ASSERT_EQ(onboarding->shown.size(), 1u);
    EXPECT_EQ(onboarding->shown[0].flow, signInFlow());
    EXPECT_TRUE(onboarding->shown[0].asSheet);
    EXPECT_EQ(requests("/").size(), requestsBefore);
    EXPECT_EQ(quiven::shell::menuItemTag(delegate->signOutInMenuItem()), 1);
}

TEST_F(MenuActions, CheckForUpdatesRecordsWhenTheCheckEnded)
{
    openWindow();
    // Cleared first, so that the wait below ends on the time this check writes and not on an older
    // one.
    quiven::Preferences::quivenLastUpdateCheck().setWrappedValue(std::nullopt);
    platform::oslog::ScopedCapture capture;
    // The lower bound: the expected order is chosen, then each decision's record, then the written
    // time.
    const auto chosen = std::chrono::system_clock::now();
    main()->checkForUpdatesMenuItem();
    ASSERT_TRUE(waitUntil([&] { return quiven::Preferences::quivenLastUpdateCheck().wrappedValue().has_value(); }));
    const auto written = *quiven::Preferences::quivenLastUpdateCheck().wrappedValue();
    // Every decision the check logged came before the time was written.
    EXPECT_GE(written, chosen);
    for (const auto& record : capture.records())
        if (record.message.find(" decision=") != std::string::npos) {
            EXPECT_GE(written, record.time) << record.message;
            EXPECT_GE(record.time, chosen) << record.message;
        }
}

TEST_F(MenuActions, ManageAccountOpensTheAccountPage)
{
    openWindow();
    main()->manageAccountMenuItemClicked();
    // The account address is optional: with one, a single page is opened; without one, the click
    // opens nothing.
    if (quiven::CLOUD_ACCOUNT_URL())
        ASSERT_EQ(opened.size(), 1u);
    else
        EXPECT_TRUE(opened.empty());
}

}  // namespace shell_test
