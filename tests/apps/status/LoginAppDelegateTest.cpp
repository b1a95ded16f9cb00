// The status agent's delegate: its launch, the status item and its menu, the device actions, the
// update checks and their results, what a new or recovering device opens, and its shutdown.
#include "LoginAppDelegateFixture.h"

#include "apps/status/StatusItem.h"
#include "apps/status/StatusUserInterface.h"
#include "apps/status/WatchListService.h"
#include "foundation/app/ApplicationFolder.h"
#include "foundation/logs/AppFolders.h"
#include "platform/bundle/Bundle.h"
#include "platform/oslog/OSLog.h"
#include "platform/usernotifications/NotificationCenter.h"
#include "update/UpdateError.h"
#include "update/UpdateProduct.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

namespace quiven {
namespace {

// Devices whose driver takes the disconnect request.
class DisconnectingStatusDelegate : public StatusDelegate {
protected:
    nlohmann::json testScenario() const override
    {
        nlohmann::json s = StatusDelegate::testScenario();
        for (auto& d : s["devices"])
            d["userClientVersion"] = 4;
        return s;
    }
};

// The delegate's own update check against the mock cloud's catalogue, its notifications on a
// fake desktop notification server.
class UpdatingStatusDelegate : public StatusDelegate {
protected:
    static void SetUpTestSuite()
    {
        StatusDelegate::SetUpTestSuite();
        platform::bundle::BundleInfo bundle = platform::bundle::main();
        bundle.info["com.quiven.version"] = "quiven-macOS-1.4.0-100+R";
        platform::bundle::installMain(bundle);
    }
    void SetUp() override
    {
        StatusDelegate::SetUp();
        if (HasFatalFailure())
            return;
        realUpdateCheck = true;
        // No image kept from an earlier run stands in for the catalogue's.
        for (const auto& name : {std::string(kDorvex), std::string(kTessuk), hostSerialNumber()})
            std::filesystem::remove_all(*updateDirectory(UpdateProduct::folderName(name)));
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(notification_test::grant(platform::usernotifications::NotificationCenter::current()));
    }
    void TearDown() override
    {
        StatusDelegate::TearDown();
        mock().control({{"op", "images"}, {"images", nlohmann::json::array()}});
    }
    static void publish(const nlohmann::json& images)
    {
        const auto answer = mock().control({{"op", "images"}, {"images", images}});
        ASSERT_FALSE(answer.contains("error")) << answer.dump();
    }

    FakeNotificationServer server;
};

}  // namespace

TEST_F(StatusDelegate, LaunchRunsItsStepsAndTellsTheWatchListTheKnownDevices)
{
    platform::oslog::ScopedCapture capture;
    std::vector<std::string> steps;
    launch({{1, [&] {
                 // The migrations run before the item is shown.
                 steps.push_back(delegate->statusBarItem().isVisible() ? "after show" : "before show");
                 return true;
             }}});
    EXPECT_EQ(steps, std::vector<std::string>{"before show"});
    EXPECT_EQ(Preferences::quivenKeychainVersion().wrappedValue(), 1);
    EXPECT_TRUE(capture.contains("started app "));
    EXPECT_TRUE(delegate->launched());
    EXPECT_TRUE(delegate->statusBarItem().isVisible());
    EXPECT_EQ(delegate->statusBarItem().imageName(), "qv_menu-alert");  // nobody signed in
    EXPECT_EQ(delegate->statusBarItem().menu(), delegate->statusBarMenu());
    EXPECT_FALSE(delegate->disconnectAllMenuItem()->isEnabled());
    EXPECT_TRUE(delegate->launchAppMenuItem()->isEnabled());
    EXPECT_TRUE(delegate->updateMenuItem()->isEnabled());
    EXPECT_EQ(delegate->launchAppMenuItem()->text().toStdString(), "Sign In to quiven Cloud");

    auto snapshot = delegate->deviceSnapshot();
    std::sort(snapshot.begin(), snapshot.end());
    std::vector<std::string> known = {kDorvex, kTessuk};
    std::sort(known.begin(), known.end());
    EXPECT_EQ(snapshot, known);
    const auto& service = delegate->watchListService();
    ASSERT_TRUE(service);
    EXPECT_EQ(service->pollInterval(), 30);
    EXPECT_EQ(service->poolStatsInactivityInterval(), 120);
    ASSERT_TRUE(waitUntil([&] { return service->connectedDevices() == delegate->deviceSnapshot(); }));
    EXPECT_FALSE(service->pollingEnabled());

    // The soon check 5 s after launch; the daily timer a minute after it.
    EXPECT_TRUE(delegate->updateSchedule().hasTimer());
    clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(waitUntil([&] { return checks == 1; }));
    clock->advance(std::chrono::seconds(55));
    ASSERT_TRUE(waitUntil([&] { return checks == 2; }));
}

TEST_F(StatusDelegate, ItsOwnDriverClientReadsHowTheCloudSeesADevice)
{
    // The agent as it runs: a driver client of its own, not the test's.
    delegate = std::make_unique<LoginAppDelegate>(LoginAppDelegate::Options{
        .clock = clock, .offscreen = true, .keychainMigrations = std::vector<LoginAppDelegate::KeychainMigration>{},
        .updateCheck = [this](std::function<void()> finished) {
            ++checks;
            finished();
        }});
    const std::shared_ptr<DriverClient> own = delegate->dataSource();
    ASSERT_NE(own, client);
    ASSERT_NE(own->registrationService(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return own->getHWConfForDevice(kTessuk).has_value(); }));
    const RemoteRegistrationStatusResult result = run(own->refreshRegistrationStatus(kTessuk));
    ASSERT_TRUE(result.isAnswered()) << result.error()->localizedDescription();
    EXPECT_EQ(result.status()->isRegistered, true);
    // The stored status, which the host's "register" check reads, is the answer's.
    run(own->refreshRegistrationStatuses({kTessuk}));
    ASSERT_TRUE(waitUntil([&] {
        const auto stored = DriverClientRegistrationService::getRegistrationStatusForDevice(own->handle(), kTessuk);
        return stored && stored->isRegistered == true;
    }));
    delegate.reset();
}

TEST_F(StatusDelegate, TheItemsToolTipSaysTheDevicesState)
{
    launch();
    // Named as the menu names them, in its order, each with its state.
    ASSERT_TRUE(waitUntil([&] {
        return delegate->statusBarItem().toolTipText().toStdString() == "Dorvex: OK\nTessuk: OK";
    })) << delegate->statusBarItem().toolTipText().toStdString();
    // A device that turns faulted says so at the next change, without the menu opened.
    const auto unset = mock().control({{"op", "device.set"}, {"fguid", kTessuk}, {"customer_registration", "none"}});
    ASSERT_FALSE(unset.contains("error")) << unset.dump();
    run(client->refreshRegistrationStatuses({kTessuk}));
    ASSERT_TRUE(waitUntil([&] { return hasFault(kTessuk, "host.register_device"); }));
    ASSERT_TRUE(waitUntil([&] {
        if (!delegate->refreshing())
            delegate->refreshDevicesForMenu();
        return delegate->statusBarItem().toolTipText().toStdString() == "Dorvex: OK\nTessuk: needs attention";
    })) << delegate->statusBarItem().toolTipText().toStdString();
}

TEST_F(StatusDelegate, SigningInAndOutTurnsTheFirstItemAndTheWatchListPolling)
{
    launch();
    signIn(kAlice);
    Preferences::quivenLoggedInUser().setWrappedValue(kAlice);
    ASSERT_TRUE(waitUntil([&] { return delegate->model().launchTitle() == "Launch quiven"; }));
    EXPECT_TRUE(delegate->watchListService()->pollingEnabled());
    EXPECT_EQ(delegate->statusBarItem().imageName(), "qv_menu");
    EXPECT_TRUE(delegate->launchAppMenuItem()->icon().isNull());
    signOut();
    Preferences::quivenLoggedInUser().setWrappedValue(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return delegate->model().launchTitle() == "Sign In to quiven Cloud"; }));
    EXPECT_FALSE(delegate->watchListService()->pollingEnabled());
    EXPECT_FALSE(delegate->launchAppMenuItem()->icon().isNull());
    EXPECT_EQ(delegate->statusBarItem().imageName(), "qv_menu-alert");
}

TEST_F(StatusDelegate, TheMenuBarPreferenceShowsAndHidesTheItemWhileTheRestRuns)
{
    struct Case {
        std::optional<bool> atLaunch;
        bool visible;
    };
    for (const Case c : {Case{std::nullopt, true}, Case{true, true}, Case{false, false}}) {
        Preferences::quivenMenuBar().setWrappedValue(c.atLaunch);
        launch();
        EXPECT_EQ(delegate->statusBarItem().isVisible(), c.visible) << c.atLaunch.value_or(-1);
        EXPECT_TRUE(delegate->launched());
        delegate->terminate();
        delegate.reset();
    }
    Preferences::quivenMenuBar().setWrappedValue(std::nullopt);
    launch();
    Preferences::quivenMenuBar().setWrappedValue(false);
    ASSERT_TRUE(waitUntil([&] { return !delegate->statusBarItem().isVisible(); }));
    EXPECT_TRUE(delegate->updateSchedule().hasTimer());
    Preferences::quivenMenuBar().setWrappedValue(true);
    ASSERT_TRUE(waitUntil([&] { return delegate->statusBarItem().isVisible(); }));
    // A removed key reads false while running.
    Preferences::quivenMenuBar().setWrappedValue(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !delegate->statusBarItem().isVisible(); }));
}

TEST_F(StatusDelegate, TheLoginItemMarkerIsRemovedOrTheDesktopApplicationOpened)
{
    const auto folder = applicationSupportDirectory();
    ASSERT_TRUE(folder);
    const std::filesystem::path marker = std::filesystem::path(*folder) / ".loginItemMigration";
    struct Case {
        const char* name;
        std::optional<bool> migrated;
        bool markerPresent;
        bool markerAfter;
        size_t launchesAfter;
    };
    const Case cases[] = {
        {"absent, marker present", std::nullopt, true, true, 0},
        {"true, marker present", true, true, true, 0},
        {"false, marker present", false, true, false, 0},
        {"false, marker gone", false, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launches.clear();
        std::filesystem::remove(marker);
        if (c.markerPresent)
            std::ofstream(marker) << "";
        Preferences::quivenLoginItemHasMigrated().setWrappedValue(c.migrated);
        launch();
        EXPECT_EQ(std::filesystem::exists(marker), c.markerAfter);
        EXPECT_EQ(launches.size(), c.launchesAfter);
        EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), std::nullopt);
        delegate->terminate();
        delegate.reset();
    }
    std::filesystem::remove(marker);
}

TEST_F(StatusDelegate, TheMenuListsTheConnectedDevicesOnceEachTimeItOpens)
{
    launch();
    openMenu();
    const std::vector<std::string> first = menuTitles();
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(first[0], "Sign In to quiven Cloud");
    EXPECT_EQ(first[1], "---");
    EXPECT_EQ(first[4], "---");
    EXPECT_EQ(first[5], "Check for Updates…");
    EXPECT_EQ(first[6], "Disconnect All");
    EXPECT_LT(first[2], first[3]);
    EXPECT_TRUE(delegate->disconnectAllMenuItem()->isEnabled());
    closeMenu();
    openMenu();
    EXPECT_EQ(menuTitles(), first);
    closeMenu();
    // Each device's submenu: Usage at 2, Status at 3.
    EXPECT_EQ(deviceAction(kDorvex, LoginAppDelegate::USAGE_MENU_ITEM)->text().toStdString(), "Usage");
    EXPECT_EQ(deviceAction(kDorvex, LoginAppDelegate::STATUS_MENU_ITEM)->text().toStdString(), "Status");
}

TEST_F(StatusDelegate, TheMenuOpensAtOnceWhileADevicePageIsHeld)
{
    launch();
    openMenu();
    closeMenu();
    ASSERT_TRUE(waitUntil([&] { return !delegate->refreshing(); }));
    const std::vector<std::string> known = menuTitles();
    ASSERT_EQ(known.size(), 7u);

    // The next log-page read of the Dorvex gets no answer until it is released.
    ASSERT_FALSE(harness->control({{"op", "inject"}, {"type", "hold"}, {"device", kDorvex}, {"opcode", 2}}).contains("error"));
    harness->requests().clear();
    openMenu();
    // Shown from what the driver client knew, with the refresh still out.
    EXPECT_EQ(menuTitles(), known);
    EXPECT_TRUE(delegate->refreshing());
    // The stand-in holds the page read while the main queue goes on running.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& r : harness->requests().all())
            if (r.fguid == kDorvex && r.opcode == 0x02)
                return true;
        return false;
    }));
    bool ran = false;
    platform::dispatch::Queue::main().async([&] { ran = true; });
    ASSERT_TRUE(waitUntil([&] { return ran; }));
    EXPECT_TRUE(delegate->refreshing());
    EXPECT_EQ(menuTitles(), known);

    // Once the answer comes the refresh ends and the open menu is built again.
    int rebuilt = 0;
    QObject::connect(delegate.get(), &LoginAppDelegate::deviceMenuRebuilt, delegate.get(), [&] { ++rebuilt; });
    // (The read is logged as it arrives, a moment before its answer is kept back.)
    ASSERT_TRUE(waitUntil([&] { return harness->control({{"op", "release"}}).value("released", 0) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !delegate->refreshing(); }));
    // The rebuild asks for no refresh of its own: an open menu does not keep the devices busy.
    bool after = false;
    platform::dispatch::Queue::main().async([&] { after = true; });
    ASSERT_TRUE(waitUntil([&] { return after; }));
    EXPECT_FALSE(delegate->refreshing());
    EXPECT_EQ(rebuilt, 1);
    EXPECT_EQ(menuTitles(), known);
    closeMenu();
}

TEST_F(StatusDelegate, DeviceActionsOpenTheDesktopApplicationOnTheirTab)
{
    launch();
    openMenu();
    closeMenu();
    deviceAction(kTessuk, LoginAppDelegate::USAGE_MENU_ITEM)->trigger();
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), "usage");
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), kTessuk);
    deviceAction(kDorvex, LoginAppDelegate::STATUS_MENU_ITEM)->trigger();
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), "status");
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), kDorvex);
    delegate->updateMenuItem()->trigger();
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), "update");
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), std::nullopt);
    delegate->launchAppMenuItem()->trigger();
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), std::nullopt);
    EXPECT_EQ(launches.size(), 4u);
    // An action whose sender is in no device's submenu does nothing.
    QAction stray;
    delegate->launchToUsage(&stray);
    EXPECT_EQ(launches.size(), 4u);
    // Without the desktop application nothing is written or opened.
    platform::workspace::Workspace::shared().unregisterApplication("com.quiven.app.quivenApp");
    deviceAction(kTessuk, LoginAppDelegate::USAGE_MENU_ITEM)->trigger();
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), std::nullopt);
    EXPECT_EQ(launches.size(), 4u);
}

TEST_F(DisconnectingStatusDelegate, DisconnectAsksThroughTheSharedAlertAndTheDeviceLeaves)
{
    launch();
    openMenu();
    closeMenu();
    ASSERT_TRUE(deviceAction(kTessuk, 4));
    EXPECT_EQ(deviceAction(kTessuk, 4)->text().toStdString(), "Disconnect");
    presenter->answers = {kAlertSecondButtonReturn, kAlertFirstButtonReturn};
    deviceAction(kTessuk, 4)->trigger();
    ASSERT_TRUE(waitUntil([&] {
        const auto connected = client->connectedDevices();
        return std::find(connected.begin(), connected.end(), kTessuk) == connected.end() && presenter->shown.size() >= 2;
    })) << [&] {
        std::string texts;
        for (const auto& alert : presenter->shown)
            texts += alert.messageText + " / " + alert.informativeText + "\n";
        return texts;
    }();
    ASSERT_EQ(presenter->shown.size(), 2u);
    EXPECT_EQ(presenter->shown[0].messageText, "Eject all volumes and disconnect device “Tessuk”?");
    EXPECT_EQ(presenter->shown[1].messageText, "Device “Tessuk” has been ejected. Thunderbolt cables can be safely detached.");
    const auto connected = client->connectedDevices();
    EXPECT_NE(std::find(connected.begin(), connected.end(), kDorvex), connected.end());
    openMenu();
    closeMenu();
    EXPECT_EQ(delegate->deviceMenuItems().size(), 1u);
    EXPECT_EQ(deviceItem(kTessuk), nullptr);
}

TEST_F(StatusDelegate, TheDriverErrorCallbackOpensUsageOnlyWhenSet)
{
    launch();
    delegate->handleDriverError(false);
    EXPECT_TRUE(launches.empty());
    delegate->handleDriverError(true);
    EXPECT_EQ(launches.size(), 1u);
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), "usage");
}

TEST_F(StatusDelegate, UpdateResultsTurnTheUpdateItemAndTheIcon)
{
    launch();
    signIn(kAlice);
    Preferences::quivenLoggedInUser().setWrappedValue(kAlice);
    ASSERT_TRUE(waitUntil([&] { return delegate->model().launchTitle() == "Launch quiven"; }));
    status::StatusUserInterface ui(delegate.get());
    ui.updatesAvailable({}, client);
    ASSERT_TRUE(waitUntil([&] { return delegate->model().updateBadge(); }));
    EXPECT_EQ(delegate->updateMenuItem()->text().toStdString(), "Update Available…");
    EXPECT_EQ(delegate->statusBarItem().imageName(), "qv_menu-alert");
    EXPECT_TRUE(Preferences::quivenUpdateAvailable().wrappedValue().has_value());
    ui.updateCheckFailed(true, UpdateError::updateCheck("nothing new"));
    ASSERT_TRUE(waitUntil([&] { return !delegate->model().updateBadge(); }));
    EXPECT_EQ(delegate->updateMenuItem()->text().toStdString(), "Check for Updates…");
    EXPECT_EQ(delegate->statusBarItem().imageName(), "qv_menu");
    EXPECT_FALSE(Preferences::quivenUpdateAvailable().wrappedValue().has_value());
    EXPECT_TRUE(presenter->shown.empty());
    signOut();
    Preferences::quivenLoggedInUser().setWrappedValue(std::nullopt);
}

TEST_F(UpdatingStatusDelegate, ANewerDeviceImageTurnsTheUpdateItemAndTheIconAndNotifiesOnce)
{
    publish({{{"image_name", "quiven-dorvex"}, {"image_version", "2-1.8-4200"}, {"tags", {"official"}}}});
    launch();
    signIn(kAlice);
    Preferences::quivenLoggedInUser().setWrappedValue(kAlice);
    ASSERT_TRUE(waitUntil([&] { return delegate->model().launchTitle() == "Launch quiven"; }));
    EXPECT_EQ(delegate->statusBarItem().imageName(), "qv_menu");
    EXPECT_EQ(delegate->updateMenuItem()->text().toStdString(), "Check for Updates…");

    // The check soon after launch asks the catalogue and stores when it ran.
    clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(waitUntil([&] { return delegate->model().updateBadge(); }));
    EXPECT_EQ(delegate->updateMenuItem()->text().toStdString(), "Update Available…");
    EXPECT_FALSE(delegate->updateMenuItem()->icon().isNull());
    EXPECT_EQ(delegate->statusBarItem().imageName(), "qv_menu-alert");
    EXPECT_TRUE(Preferences::quivenUpdateAvailable().wrappedValue().has_value());
    ASSERT_TRUE(waitUntil([&] { return Preferences::quivenLastUpdateCheck().wrappedValue().has_value(); }));

    // One notification for the device's image, shown once its short delay has passed.
    auto& centre = platform::usernotifications::NotificationCenter::current();
    ASSERT_TRUE(waitUntil([&] { return !server.notifies.empty() && notification_test::pending(centre).empty(); }));
    ASSERT_EQ(server.notifies.size(), 1u);
    EXPECT_FALSE(server.notifies[0].summary.isEmpty());
    const auto delivered = notification_test::delivered(centre);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].request.identifier, std::string("firmware-update-") + kDorvex + "-quiven-dorvex-2-1.8-4200+R");
    EXPECT_TRUE(presenter->shown.empty());
    signOut();
    Preferences::quivenLoggedInUser().setWrappedValue(std::nullopt);
}

TEST_F(StatusDelegate, ShutdownCancelsTheTimersAndStopsTheWatchList)
{
    launch();
    auto service = delegate->watchListService();
    delegate->terminate();
    EXPECT_TRUE(delegate->terminated());
    EXPECT_FALSE(delegate->updateSchedule().hasTimer());
    EXPECT_TRUE(service->stopped());
    clock->advance(std::chrono::hours(48));
    QCoreApplication::processEvents();
    EXPECT_EQ(checks, 0);
}

TEST_F(StatusDelegate, ANewDeviceOpensTheDesktopApplicationOnlyWhenThePreferenceSaysSo)
{
    struct Case {
        const char* name;
        std::optional<bool> launchWhenConnected;
        size_t launches;
    };
    const Case cases[] = {{"set", true, 1}, {"off", false, 0}, {"unset", std::nullopt, 0}};
    const auto known = [&](const std::string& fguid) {
        const auto& snapshot = delegate->deviceSnapshot();
        return std::find(snapshot.begin(), snapshot.end(), fguid) != snapshot.end();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Preferences::quivenLaunchWhenConnected().setWrappedValue(c.launchWhenConnected);
        launch();
        plug(kTessuk, false);
        ASSERT_TRUE(waitUntil([&] { return !known(kTessuk); }));
        drainMain();
        launches.clear();
        plug(kTessuk, true);
        ASSERT_TRUE(waitUntil([&] { return known(kTessuk); }));
        drainMain();
        EXPECT_EQ(launches.size(), c.launches);
        if (c.launches) {
            EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), std::nullopt);
            EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), std::nullopt);
        }
        ASSERT_TRUE(waitUntil([&] { return !delegate->refreshing(); }));
        delegate->terminate();
        delegate.reset();
    }
    Preferences::quivenLaunchWhenConnected().setWrappedValue(std::nullopt);
}

// The Tessuk runs its recovery firmware; the Dorvex is not plugged in.
class RecoveryStatusDelegate : public StatusDelegate {
protected:
    nlohmann::json testScenario() const override
    {
        nlohmann::json s = StatusDelegate::testScenario();
        for (auto& d : s["devices"]) {
            if (d["fguid"] == kTessuk)
                d["slot"] = 0;
            else
                d["plugged"] = false;
        }
        return s;
    }
    std::vector<std::string> attachedAtStart() const override { return {kTessuk}; }
    void TearDown() override
    {
        StatusDelegate::TearDown();
        Preferences::quivenLaunchWhenConnected().setWrappedValue(std::nullopt);
    }
};

TEST_F(RecoveryStatusDelegate, ADeviceOnItsRecoveryFirmwareOpensTheDesktopApplicationOnItOnce)
{
    Preferences::quivenLaunchWhenConnected().setWrappedValue(false);
    launch();
    ASSERT_TRUE(waitUntil([&] { return launches.size() == 1; }));
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), std::optional<std::string>(kTessuk));
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), std::nullopt);
    EXPECT_EQ(delegate->faultedSnapshot(), std::vector<std::string>{kTessuk});
    EXPECT_TRUE(delegate->model().faultBadge());
    EXPECT_EQ(delegate->statusBarItem().imageName(), "qv_menu-alert");
    // Still on its recovery firmware at the next change: nothing opens again.
    menuRefreshed();
    EXPECT_EQ(launches.size(), 1u);
    EXPECT_EQ(delegate->faultedSnapshot(), std::vector<std::string>{kTessuk});
}

}  // namespace quiven
