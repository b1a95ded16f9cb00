// The main view controller: the launch tab, appearances, the Firmware Recovery sheets, the Label
// tab's refreshes, and a tab whose scene is missing.
#include "ShellFixture.h"

#include "ui/dialogs/views/DFUModeController.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/label/EPDView.h"
#include "ui/label/core/EPDViewModel.h"
#include "ui/shell/AppearingHostingView.h"
#include "ui/shell/SegmentedControl.h"
#include "ui/status/DeviceSummary.h"
#include "ui/status/views/StatusController.h"
#include "ui/update/PreferencesController.h"
#include "ui/usage/UsageController.h"

#include <QtWidgets/QLabel>

namespace shell_test {

using quiven::Preferences;

namespace {

class MainView : public ShellFixture {};

// Both devices run their recovery firmware.
class TwoInRecovery : public ShellFixture {
protected:
    // Slot 0 is also what a successful recovery start leaves in a device's state, so the devices
    // begin where that action would have brought them.
    nlohmann::json scenarioFor() const override
    {
        return DriverClientFixture::scenario([](nlohmann::json& s) {
            for (auto& d : s["devices"])
                d["slot"] = 0;
        });
    }
};

// Keeps the order in which the controllers are found, since the test compares it with the client's
// device order and not just the set.
std::vector<std::string> recoverySheets(QWidget* window)
{
    std::vector<std::string> out;
    for (auto* dfu : dfuControllers(window))
        out.push_back(dfu->fguid);
    return out;
}

// Needs a label view that still exists: its caller asserts epdChildView first and asks for the
// model before closing the window, which sets that pointer to null.
quiven::EPDViewModel& labelModel(quiven::shell::MainViewController& m)
{
    auto* view = dynamic_cast<quiven::EPDView*>(m.epdChildView->rootView());
    return *view->viewModel();
}

}  // namespace

// Both preferences are consumed once applied. The second write shows that the window keeps
// watching them and also switches back from a tab already in front.
TEST_F(MainView, StatusWithADeviceWrittenWhileRunningComesToTheFront)
{
    openWindow();
    writeLaunch("status", kTessuk);
    EXPECT_EQ(visibleTab(), "status");
    EXPECT_EQ(controller->segmentedControl()->selectedSegment(), 1);
    EXPECT_EQ(main()->statusController->currentlyDisplayed(), kTessuk);
    EXPECT_EQ(main()->statusController->headline().toStdString(), quiven::deviceSummary(*client, kTessuk).name);
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), std::nullopt);
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), std::nullopt);

    writeLaunch("usage", kDorvex);
    EXPECT_EQ(visibleTab(), "usage");
    EXPECT_EQ(main()->usageController->currentlyDisplayed, kDorvex);
    EXPECT_EQ(main()->usageController->headline().toStdString(), quiven::deviceSummary(*client, kDorvex).name);
}

TEST_F(MainView, UpdateShowsTheSettingsAndStartsACheck)
{
    openWindow();
    writeLaunch("update", std::nullopt);
    EXPECT_EQ(visibleTab(), "settings");
    EXPECT_TRUE(controller->settingsButton()->isChecked());
    // Read before waiting for the end, so it counts checks begun, not finished.
    EXPECT_EQ(main()->prefsController->checksStarted(), 1);
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !main()->prefsController->isChecking(); }));
    // The check's end is stamped on the settings' last-checked line.
    EXPECT_TRUE(main()->prefsController->lastCheckText().startsWith("Last checked: "));
    // The prefix check above would also accept "Never", so that text is ruled out separately.
    EXPECT_NE(main()->prefsController->lastCheckText(), "Last checked: Never");
}

TEST_F(MainView, TextsThatAreNoTabChangeNothingAndAreCleared)
{
    openWindow();
    // "label" is a real tab but can't be asked for at launch, and "Status" shows that case counts.
    // The device is cleared along with the refused text.
    for (const char* text : {"label", "Status", ""}) {
        writeLaunch(text, kDorvex);
        EXPECT_EQ(visibleTab(), "usage") << text;
        EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), std::nullopt) << text;
        EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), std::nullopt) << text;
    }
    // A device without a tab stays for the next launch.
    writeLaunch(std::nullopt, kTessuk);
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), kTessuk);
    EXPECT_EQ(visibleTab(), "usage");
}

TEST_F(MainView, AccountOpensTheSignInAsASheet)
{
    openWindow();
    writeLaunch("account", std::nullopt);
    ASSERT_EQ(onboarding->shown.size(), 1u);
    EXPECT_EQ(onboarding->shown[0].flow, signInFlow());
    EXPECT_TRUE(onboarding->shown[0].asSheet);
    EXPECT_TRUE(delegate->deviceSetupWindowOpen);
}

TEST_F(MainView, ASecondAppearanceAppliesTheLaunchTabOnly)
{
    openWindow();
    ASSERT_EQ(menuBar->actions().size(), 8);
    EXPECT_EQ(menuBar->actions()[5], main()->mainMenuDevicesItem);
    // Kept as a starting value because the number of updates during opening isn't fixed; the test
    // only needs it to grow.
    const int titled = delegate->updates;
    window()->hide();
    // Written while the window is hidden, so that the next appearance has something to apply. The
    // menu must still have 8 entries afterwards, which shows that its set-up isn't repeated.
    Preferences::quivenLaunchTab().setWrappedValue("status");
    window()->show();
    settleMain();
    EXPECT_EQ(visibleTab(), "status");
    EXPECT_EQ(menuBar->actions().size(), 8);
    EXPECT_GT(delegate->updates, titled);
    // A second callback under the same name would have stopped the program.
}

TEST_F(TwoInRecovery, EachDeviceGetsOneSheetInTheClientsOrder)
{
    openWindow();
    ASSERT_TRUE(waitUntil([&] { return recoverySheets(window()).size() == 2; }));
    // Compares the lists whole, so a duplicate or a swapped pair fails as well.
    EXPECT_EQ(recoverySheets(window()), client->connectedDevices());
    EXPECT_TRUE(delegate->dfuWindowOpen);
    for (auto* dfu : dfuControllers(window()))
        EXPECT_NE(dfu->dfuExplainer->text().indexOf("Firmware Recovery"), -1);

    // A later change, also the device's detach and return, shows neither again.
    plug(kTessuk, false);
    plug(kTessuk, true);
    // Being connected isn't enough: the recovery state must be known again too, or the
    // notification below would prove nothing about a repeated sheet.
    ASSERT_TRUE(waitUntil([&] { return client->connectedDevices().size() == 2 && client->getDeviceDFUState(kTessuk); }));
    client->notifyOnDemand();
    settleMain();
    settleMain();
    EXPECT_EQ(recoverySheets(window()).size(), 2u);
    // The record of displayed devices outlives the detach, which is what keeps the returning
    // device from getting a second sheet.
    EXPECT_EQ(main()->dfuDisplayed.size(), 2u);
}

// Counts by hand: 0 before the tab is shown, 1 on first selection, still 1 when it is selected
// again, and 2 after leaving for segment 1 and coming back.
TEST_F(MainView, TheLabelTabRefreshesOncePerAppearance)
{
    openWindow();
    ASSERT_NE(main()->epdChildView, nullptr);
    auto& model = labelModel(*main());
    EXPECT_EQ(model.refreshCount(), 0);
    controller->selectTab(2);
    EXPECT_EQ(model.refreshCount(), 1);
    EXPECT_EQ(visibleTab(), "label");
    EXPECT_EQ(model.displayOrder().size(), 2u);
    controller->selectTab(2);
    EXPECT_EQ(model.refreshCount(), 1);
    controller->selectTab(1);
    controller->selectTab(2);
    EXPECT_EQ(model.refreshCount(), 2);

    // Closing the window takes the Label tab away for good.
    window()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(main()->epdChildView, nullptr);
    window()->show();
    controller->selectTab(2);
    EXPECT_EQ(visibleTab(), "");
}

TEST_F(MainView, AMissingChildSceneLeavesItsViewEmpty)
{
    // Has to come before openWindow, since the main view looks for its child scenes while it is
    // being set up.
    quiven::StoryboardManager::unregisterScene(quiven::StoryboardName::statusController,
                                               quiven::SceneIdentifier::statusController);
    openWindow();
    EXPECT_EQ(main()->statusController, nullptr);
    EXPECT_TRUE(main()->statusChildView->findChildren<QWidget*>().isEmpty());
    EXPECT_NE(main()->usageController, nullptr);
    EXPECT_NE(main()->prefsController, nullptr);
    // Without its controller the launch request can't be met, so the tab in front stays, yet both
    // preferences are still cleared. Choosing the segment by hand works and shows the empty view.
    writeLaunch("status", kDorvex);
    EXPECT_EQ(visibleTab(), "usage");
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), std::nullopt);
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), std::nullopt);
    controller->selectTab(1);
    EXPECT_EQ(visibleTab(), "status");
}

// The callback follows changes of visibility, not calls: a repeated setHidden(false) or show() on
// a visible view adds nothing, while hiding and showing again takes the count from 1 to 2.
TEST(AppearingHostingView, DidAppearRunsOncePerTransitionToVisible)
{
    ensureWidgetsApplication();
    QWidget window;
    auto* host = new quiven::shell::AppearingHostingView(new QWidget, &window);
    int appeared = 0;
    host->didAppear = [&] { ++appeared; };
    // Hidden before its window is shown, so that showing the window alone must not count as an
    // appearance.
    host->setHidden(true);
    window.show();
    EXPECT_EQ(appeared, 0);
    host->setHidden(false);
    EXPECT_EQ(appeared, 1);
    host->setHidden(false);
    host->show();
    EXPECT_EQ(appeared, 1);
    host->setHidden(true);
    EXPECT_FALSE(host->wasVisible());
    host->setHidden(false);
    EXPECT_EQ(appeared, 2);
    // Out of its window it is not visible, whatever its own state.
    host->setParent(nullptr);
    EXPECT_FALSE(host->wasVisible());
    // The window deleted its children until setParent(nullptr) released this one, so it has to be
    // deleted here.
    delete host;
}

}  // namespace shell_test
