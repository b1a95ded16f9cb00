// The status agent's delegate launched in this process against the in-process stand-in and the
// mock cloud (the registration tests' fixture), with a workspace that records what it opens,
// its update checks counted instead of run and a manual clock behind its timers.
#include "FakeNotificationServer.h"
#include "RegistrationFixture.h"

#include "apps/status/LoginAppDelegate.h"
#include "apps/status/StatusItem.h"
#include "apps/status/StatusUserInterface.h"
#include "apps/status/WatchListService.h"
#include "deviceaccount/provisioning/ProvisioningService.h"
#include "cloud/models/CreateProjectRequestDTO.h"
#include "kelvora/Kelvora.h"
#include "deviceapi/DriverChange.h"
#include "faults/FaultInfo.h"
#include "logcapture/LogCapturer.h"
#include "telemetry/logs/LoggerService.h"
#include "driverclient/DriverClient.h"
#include "alert/Alert.h"
#include "alert/UserAlert.h"
#include "foundation/app/ApplicationFolder.h"
#include "foundation/logs/AppFolders.h"
#include "foundation/preferences/Preferences.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/TimeSource.h"
#include "platform/oslog/OSLog.h"
#include "platform/usernotifications/NotificationCenter.h"
#include "platform/workspace/Workspace.h"
#include "support/AnsweringAlertPresenter.h"
#include "support/QtApplication.h"
#include "ui/kit/ActionMenuItem.h"
#include "update/UpdateError.h"
#include "update/UpdateProduct.h"

#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using quiven::status::LoginAppDelegate;

namespace quiven {
namespace {

// Common base of the delegate's tests. SetUp brings the devices to a state without the
// registration fault, clears the preferences launch reacts to, and puts recorders behind opening
// applications, showing alerts and keeping time. The delegate is not made there: a test first
// arranges preferences, consent or stored passwords and then calls launch(). Results arrive
// through queues, so tests poll with waitUntil and drain the main queue before claiming that
// nothing happened. TearDown ends the delegate first, since it uses the client, clock and
// presenter the fixture holds.
class StatusDelegate : public RegistrationFixture {
protected:
    static void SetUpTestSuite()
    {
        // The menu and its actions are widgets, so a QApplication, not merely a QCoreApplication,
        // has to exist before one is built.
        test::ensureKeptQtApplication<QApplication>();
        // Notifications go to a server name of this process's own, served only where a test
        // starts the fake server.
        qputenv("QUIVEN_NOTIFICATION_SERVICE", notification_test::serverName().toUtf8());
        RegistrationFixture::SetUpTestSuite();
    }
    void SetUp() override
    {
        RegistrationFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function. Without this check
        // the set-up would go on with a client that may not exist.
        if (HasFatalFailure())
            return;
        // The devices count as registered by their customer, so that none is faulted (its
        // "register" fault visible) when the agent starts: a test that wants a faulted device
        // makes one.
        const std::vector<std::string> devices = attachedAtStart();
        for (const auto& fguid : devices) {
            // This changes only the cloud's record of the device. The driver client learns of it
            // through the refresh below, so the two steps belong together and in this order.
            const auto set = mock().control({{"op", "device.set"}, {"fguid", fguid}, {"customer_registration", 1700000000}});
            ASSERT_FALSE(set.contains("error")) << set.dump();
        }
        run(client->refreshRegistrationStatuses(devices));
        // The end of the refresh does not mean that the fault list has been worked out again, so
        // the fault's disappearance is polled for. With no attached devices none_of is true at
        // once and the wait passes.
        ASSERT_TRUE(waitUntil([&] {
            return std::none_of(devices.begin(), devices.end(), [&](const std::string& fguid) {
                return hasFault(fguid, "host.register_device");
            });
        }));
        // Preferences are stored outside the fixture and would carry over from one test to the
        // next. They are removed rather than set to a default, because an absent value has a
        // behaviour of its own: an absent menu bar preference shows the item at launch, while
        // false hides it.
        for (const auto* key : {&Preferences::quivenLaunchTab(), &Preferences::quivenLaunchDevice()})
            key->setWrappedValue(std::nullopt);
        Preferences::quivenMenuBar().setWrappedValue(std::nullopt);
        Preferences::quivenUpdateAvailable().setWrappedValue(std::nullopt);
        Preferences::quivenUpdateCheckInterval().setWrappedValue(std::nullopt);
        Preferences::quivenLastUpdateCheck().setWrappedValue(std::nullopt);
        Preferences::quivenKeychainVersion().setWrappedValue(std::nullopt);
        Preferences::quivenLoginItemHasMigrated().setWrappedValue(std::nullopt);
        auto& workspace = platform::workspace::Workspace::shared();
        // The delegate opens the desktop application only while it is registered under this
        // identifier. A test that unregisters it sees neither a launch nor a written launch
        // preference.
        workspace.registerApplication("com.quiven.app.quivenApp", "/opt/quiven/quiven-utility");
        // Returning true reports a successful start although no process is created. The workspace
        // is shared and this closure holds the fixture's address, so TearDown has to replace it
        // before the fixture goes.
        workspace.setLauncher([this](const std::string& executable) {
            launches.push_back(executable);
            return true;
        });
        // The presenter takes the place of real dialogs: it answers from its answers list and
        // keeps each alert in shown, which lets a test check both what was asked and that nothing
        // was.
        presenter = std::make_shared<test::AnsweringAlertPresenter>();
        UserAlert::setPresenter(presenter);
        // Time stands still until a test calls advance(), so a timer fires at an exact point and
        // no test waits for real minutes or hours.
        clock = std::make_shared<platform::dispatch::ManualTimeSource>();
    }
    void TearDown() override
    {
        // There may be no delegate here: a test can have dropped its own after several launches,
        // or failed before launch() was called.
        if (delegate) {
            // The driver refresh an opening started ends before the driver client goes.
            EXPECT_TRUE(waitUntil([&] { return !delegate->refreshing(); }));
            // Timers and the watch list are stopped while the delegate is still whole; only then
            // is it destroyed. In the shutdown test this is a second terminate() on the same
            // delegate, so the call has to bear being repeated.
            delegate->terminate();
            delegate.reset();
        }
        // Cloud work still under way is allowed to end and its posted events are delivered while
        // the recording presenter and launcher are still in place. Clearing them first would let a
        // late alert or launch go elsewhere.
        cloudQuiet();
        QCoreApplication::processEvents();
        UserAlert::setPresenter(nullptr);
        auto& workspace = platform::workspace::Workspace::shared();
        // Drops the closure that holds this fixture's address from the shared workspace.
        workspace.setLauncher({});
        workspace.unregisterApplication("com.quiven.app.quivenApp");
        Preferences::quivenLoginItemHasMigrated().setWrappedValue(std::nullopt);
        Preferences::quivenMenuBar().setWrappedValue(std::nullopt);
        RegistrationFixture::TearDown();
    }

    // Builds the delegate over the fixture's client and clock and takes it through both launch
    // calls in the order an application makes them. The member is assigned before the first call,
    // so a migration passed in may already use it. A test that launches more than once ends and
    // resets the previous delegate itself. The assertion at the end returns only from this helper,
    // not from the calling test.
    void launch(std::vector<LoginAppDelegate::KeychainMigration> migrations = {})
    {
        delegate = std::make_unique<LoginAppDelegate>(LoginAppDelegate::Options{
            .dataSource = client,
            .clock = clock,
            .offscreen = true,
            .keychainMigrations = std::move(migrations),
            .updateCheck = realUpdateCheck ? status::UpdateCheckSchedule::Check{} : [this](std::function<void()> finished) {
                ++checks;
                finished();
            }});
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        // The sign-in check of launch has ended.
        ASSERT_TRUE(waitUntil([&] { return !delegate->model().launchTitle().empty(); }));
    }
    // The menu as it opens: the device entries rebuilt, then shown.
    void openMenu()
    {
        // The signal is emitted instead of popping the menu up, so the code that runs on opening
        // is exercised without a window or a user's click.
        emit delegate->statusBarMenu()->aboutToShow();
        QCoreApplication::processEvents();
    }
    void closeMenu() { emit delegate->statusBarMenu()->aboutToHide(); }
    // Until what was posted to the main queue so far has run.
    static void drainMain()
    {
        bool after = false;
        // The main queue runs its blocks in order, so once this one has run, those posted before
        // it have run too. Work that those blocks post in turn comes later and is not covered.
        platform::dispatch::Queue::main().async([&] { after = true; });
        ASSERT_TRUE(waitUntil([&] { return after; }));
    }
    // The menu opened and closed, and the refresh of the devices it started handled.
    void menuRefreshed()
    {
        // The menu is closed before the refresh is awaited, so what is tested afterwards is the
        // handled change and not the state of an open menu. The drain follows because refreshing()
        // can turn false before the blocks posted with the result have run.
        openMenu();
        closeMenu();
        ASSERT_TRUE(waitUntil([&] { return !delegate->refreshing(); }));
        drainMain();
    }
    // Gives the top-level entries in order, with each separator as "---", so that a single vector
    // comparison covers texts, order and grouping. The device submenus are not descended into.
    std::vector<std::string> menuTitles() const
    {
        std::vector<std::string> out;
        for (QAction* action : delegate->statusBarMenu()->actions())
            out.push_back(action->isSeparator() ? "---" : action->text().toStdString());
        return out;
    }
    // Finds a device's entry by its identifier, as its title is only a display name. Null means
    // that the menu as last built does not list the device, which tests use as a result in itself.
    ActionMenuItem* deviceItem(const std::string& fguid) const
    {
        for (ActionMenuItem* item : delegate->deviceMenuItems())
            if (item->fguid() == fguid)
                return item;
        return nullptr;
    }
    QAction* deviceAction(const std::string& fguid, int index) const
    {
        ActionMenuItem* item = deviceItem(fguid);
        // QList::value gives null for an index past the end, so a submenu that lacks the entry
        // yields null here instead of an out-of-range access.
        return item && item->menu() ? item->menu()->actions().value(index) : nullptr;
    }

    std::shared_ptr<platform::dispatch::ManualTimeSource> clock;
    std::shared_ptr<test::AnsweringAlertPresenter> presenter;
    std::unique_ptr<LoginAppDelegate> delegate;
    // What the launcher was asked to start, in order. Tests that repeat launches clear it between
    // cases, as nothing else does within a test.
    std::vector<std::string> launches;
    int checks = 0;
    // Whether launch() keeps the delegate's own update check, against the mock cloud.
    bool realUpdateCheck = false;
};

// Devices whose driver takes the disconnect request.
class DisconnectingStatusDelegate : public StatusDelegate {
protected:
    // Starts from the parent's scenario, so the devices keep their names and identifiers and the
    // constants used by the other tests still apply. Only the driver's version field differs, and
    // with it the submenu has a Disconnect entry at index 4.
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
    // The check works from the running application's version, so one is put into the main bundle.
    // The bundle is copied, changed and installed again so that its other entries survive.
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
        // launch() reads this flag when it fills in the options, so it has to be set before the
        // test launches.
        realUpdateCheck = true;
        // No image kept from an earlier run stands in for the catalogue's.
        for (const auto& name : {std::string(kDorvex), std::string(kTessuk), hostSerialNumber()})
            std::filesystem::remove_all(*updateDirectory(UpdateProduct::folderName(name)));
        // The server listens before any delegate exists, so the first notification already has
        // somewhere to go. Permission is granted as well, leaving the update check as the only
        // thing that decides whether one is shown.
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(notification_test::grant(platform::usernotifications::NotificationCenter::current()));
    }
    // The delegate is gone before the catalogue is emptied, so no check sees it change half way.
    // The mock serves later tests too and must not keep offering this test's image.
    void TearDown() override
    {
        StatusDelegate::TearDown();
        mock().control({{"op", "images"}, {"images", nlohmann::json::array()}});
    }
    // Replaces the mock's whole list of images with the given one. It has to be called before the
    // clock reaches the check that should find them.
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
    // The capture starts before launch() because the "started app" line is written during it and
    // would otherwise be lost.
    platform::oslog::ScopedCapture capture;
    std::vector<std::string> steps;
    // A migration is a version paired with a function. This one returns true, and the version
    // stored afterwards is its own, 1. The closure can ask the delegate for its item because
    // launch() assigns the member before it runs the steps.
    launch({{1, [&] {
                 // The migrations run before the item is shown.
                 steps.push_back(delegate->statusBarItem().isVisible() ? "after show" : "before show");
                 return true;
             }}});
    // Comparing the whole vector checks two things at once: the migration ran exactly once, and it
    // ran while the item was still hidden.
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

    // Both sides are sorted because the snapshot's order is not what this test is about; only the
    // set of devices has to match.
    auto snapshot = delegate->deviceSnapshot();
    std::sort(snapshot.begin(), snapshot.end());
    std::vector<std::string> known = {kDorvex, kTessuk};
    std::sort(known.begin(), known.end());
    EXPECT_EQ(snapshot, known);
    const auto& service = delegate->watchListService();
    ASSERT_TRUE(service);
    EXPECT_EQ(service->pollInterval(), 30);
    EXPECT_EQ(service->poolStatsInactivityInterval(), 120);
    // The service is told of the devices by posted work, so equality is awaited. Polling stays off
    // even so, because it depends on a signed-in user and there is none.
    ASSERT_TRUE(waitUntil([&] { return service->connectedDevices() == delegate->deviceSnapshot(); }));
    EXPECT_FALSE(service->pollingEnabled());

    // The soon check 5 s after launch; the daily timer a minute after it.
    EXPECT_TRUE(delegate->updateSchedule().hasTimer());
    clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(waitUntil([&] { return checks == 1; }));
    // 5 s and 55 s make 60 s since launch, the first run of the daily timer. Waiting for the first
    // check before moving on keeps the two firings apart, so the count has to pass through 1 on
    // its way to 2.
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
    // No dataSource was given in the options, so the delegate made a client itself. The test keeps
    // a reference of its own, which holds that client until the end of the test, past the
    // delegate's reset.
    const std::shared_ptr<DriverClient> own = delegate->dataSource();
    ASSERT_NE(own, client);
    ASSERT_NE(own->registrationService(), nullptr);
    // The new client starts without knowing the devices. Its registration query is made only once
    // it has read the device's configuration.
    ASSERT_TRUE(waitUntil([&] { return own->getHWConfForDevice(kTessuk).has_value(); }));
    const RemoteRegistrationStatusResult result = run(own->refreshRegistrationStatus(kTessuk));
    ASSERT_TRUE(result.isAnswered()) << result.error()->localizedDescription();
    // The set-up registered the device with the mock, so a client that truly reaches the cloud has
    // to answer true.
    EXPECT_EQ(result.status()->isRegistered, true);
    // The stored status, which the host's "register" check reads, is the answer's.
    run(own->refreshRegistrationStatuses({kTessuk}));
    ASSERT_TRUE(waitUntil([&] {
        const auto stored = DriverClientRegistrationService::getRegistrationStatusForDevice(own->handle(), kTessuk);
        return stored && stored->isRegistered == true;
    }));
    // This delegate was never taken through the launch calls, so it is dropped here and TearDown
    // finds none to terminate.
    delegate.reset();
}

TEST_F(StatusDelegate, TheItemsToolTipSaysTheDevicesState)
{
    launch();
    // Named as the menu names them, in its order, each with its state.
    ASSERT_TRUE(waitUntil([&] {
        // One line per device, joined by a line break without one at the end. The set-up has
        // registered both devices, so neither starts in need of attention.
        return delegate->statusBarItem().toolTipText().toStdString() == "Dorvex: OK\nTessuk: OK";
    })) << delegate->statusBarItem().toolTipText().toStdString();
    // A device that turns faulted says so at the next change, without the menu opened.
    const auto unset = mock().control({{"op", "device.set"}, {"fguid", kTessuk}, {"customer_registration", "none"}});
    ASSERT_FALSE(unset.contains("error")) << unset.dump();
    // The test's client is also the delegate's data source, so refreshing it here changes the
    // state the delegate reads at its next refresh.
    run(client->refreshRegistrationStatuses({kTessuk}));
    ASSERT_TRUE(waitUntil([&] { return hasFault(kTessuk, "host.register_device"); }));
    // A refresh already under way may have looked at the device before the fault appeared. A new
    // one is therefore asked for whenever none is running, until the text has changed.
    ASSERT_TRUE(waitUntil([&] {
        if (!delegate->refreshing())
            delegate->refreshDevicesForMenu();
        return delegate->statusBarItem().toolTipText().toStdString() == "Dorvex: OK\nTessuk: needs attention";
    })) << delegate->statusBarItem().toolTipText().toStdString();
}

TEST_F(StatusDelegate, SigningInAndOutTurnsTheFirstItemAndTheWatchListPolling)
{
    launch();
    // The account and the preference naming its user are changed together, here and again for
    // signing out. Title, icon and polling have to follow in both directions, so the second half
    // also shows that nothing from the signed-in state sticks.
    signIn(kAlice);
    Preferences::quivenLoggedInUser().setWrappedValue(kAlice);
    ASSERT_TRUE(waitUntil([&] { return delegate->model().launchTitle() == "Launch quiven"; }));
    EXPECT_TRUE(delegate->watchListService()->pollingEnabled());
    EXPECT_EQ(delegate->statusBarItem().imageName(), "qv_menu");
    // The first item carries an icon only while it asks for a sign-in; a null icon is the
    // signed-in state.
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
    // At launch an unset preference counts as shown, the same as true. While the agent runs,
    // removing the key hides the item, as the end of this test checks, so the two readings must
    // not be merged into one default.
    for (const Case c : {Case{std::nullopt, true}, Case{true, true}, Case{false, false}}) {
        Preferences::quivenMenuBar().setWrappedValue(c.atLaunch);
        launch();
        EXPECT_EQ(delegate->statusBarItem().isVisible(), c.visible) << c.atLaunch.value_or(-1);
        EXPECT_TRUE(delegate->launched());
        // The delegate is ended before the next case, as launch() would otherwise replace one that
        // is still running its timers.
        delegate->terminate();
        delegate.reset();
    }
    Preferences::quivenMenuBar().setWrappedValue(std::nullopt);
    launch();
    Preferences::quivenMenuBar().setWrappedValue(false);
    ASSERT_TRUE(waitUntil([&] { return !delegate->statusBarItem().isVisible(); }));
    // Hiding the item touches only what is displayed: the update schedule keeps its timer, so the
    // agent goes on working unseen.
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
    // Only a stored false leads to any action. With the marker there it is removed and nothing is
    // opened; with the marker gone the desktop application is opened once. An absent value or true
    // leaves the marker alone, so "not stored" must not be read as false.
    const Case cases[] = {
        {"absent, marker present", std::nullopt, true, true, 0},
        {"true, marker present", true, true, true, 0},
        {"false, marker present", false, true, false, 0},
        {"false, marker gone", false, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no launches and no marker, whatever the one before it left behind.
        launches.clear();
        std::filesystem::remove(marker);
        if (c.markerPresent)
            std::ofstream(marker) << "";
        Preferences::quivenLoginItemHasMigrated().setWrappedValue(c.migrated);
        launch();
        EXPECT_EQ(std::filesystem::exists(marker), c.markerAfter);
        EXPECT_EQ(launches.size(), c.launchesAfter);
        // The application is opened plainly here, without being sent to a tab.
        EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), std::nullopt);
        delegate->terminate();
        delegate.reset();
    }
    // The marker lies in the application support folder, which outlives the test, so it is taken
    // away for the tests that follow.
    std::filesystem::remove(marker);
}

TEST_F(StatusDelegate, TheMenuListsTheConnectedDevicesOnceEachTimeItOpens)
{
    launch();
    openMenu();
    const std::vector<std::string> first = menuTitles();
    // One sign-in entry, a separator, two devices, another separator, the update entry and
    // Disconnect All make 1 + 1 + 2 + 1 + 1 + 1 = 7. The size is asserted first because the lines
    // below index into the vector.
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(first[0], "Sign In to quiven Cloud");
    EXPECT_EQ(first[1], "---");
    EXPECT_EQ(first[4], "---");
    EXPECT_EQ(first[5], "Check for Updates…");
    EXPECT_EQ(first[6], "Disconnect All");
    // The devices are listed by ascending title. The strict comparison would also fail if one
    // device were listed twice.
    EXPECT_LT(first[2], first[3]);
    EXPECT_TRUE(delegate->disconnectAllMenuItem()->isEnabled());
    closeMenu();
    openMenu();
    // Opening rebuilds the device entries. If the old ones were not taken out first, the second
    // opening would show nine entries instead of seven.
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
    // The refresh started by this first opening has to end before the hold is placed, or it could
    // be the one that is held and the second opening would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return !delegate->refreshing(); }));
    const std::vector<std::string> known = menuTitles();
    ASSERT_EQ(known.size(), 7u);

    // The next log-page read of the Dorvex gets no answer until it is released.
    ASSERT_FALSE(harness->control({{"op", "inject"}, {"type", "hold"}, {"device", kDorvex}, {"opcode", 2}}).contains("error"));
    // The log of requests is emptied so that the wait below can be met only by a read this next
    // opening caused.
    harness->requests().clear();
    openMenu();
    // Shown from what the driver client knew, with the refresh still out.
    EXPECT_EQ(menuTitles(), known);
    // The titles were already complete just above while this is still true, so opening the menu
    // does not wait for the devices.
    EXPECT_TRUE(delegate->refreshing());
    // The stand-in holds the page read while the main queue goes on running.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& r : harness->requests().all())
            if (r.fguid == kDorvex && r.opcode == 0x02)
                return true;
        return false;
    }));
    // A block that gets to run shows that the main queue is not blocked by the held read. Had the
    // refresh waited on that queue, the whole menu would freeze along with the device.
    bool ran = false;
    platform::dispatch::Queue::main().async([&] { ran = true; });
    ASSERT_TRUE(waitUntil([&] { return ran; }));
    EXPECT_TRUE(delegate->refreshing());
    EXPECT_EQ(menuTitles(), known);

    // Once the answer comes the refresh ends and the open menu is built again.
    int rebuilt = 0;
    // Connected only after the menu was opened, so the rebuild done by the opening is not counted
    // and the expected number is exactly 1.
    QObject::connect(delegate.get(), &LoginAppDelegate::deviceMenuRebuilt, delegate.get(), [&] { ++rebuilt; });
    // (The read is logged as it arrives, a moment before its answer is kept back.)
    ASSERT_TRUE(waitUntil([&] { return harness->control({{"op", "release"}}).value("released", 0) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !delegate->refreshing(); }));
    // The rebuild asks for no refresh of its own: an open menu does not keep the devices busy.
    bool after = false;
    // Ending a refresh posts work to the main queue. Only after that work has run does a false
    // refreshing() show that the rebuild did not start another refresh, which would otherwise
    // repeat for as long as the menu stayed open.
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
    // Opening once builds the device entries, and closing leaves them in place, so their actions
    // can be triggered without a visible menu.
    openMenu();
    closeMenu();
    deviceAction(kTessuk, LoginAppDelegate::USAGE_MENU_ITEM)->trigger();
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), "usage");
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), kTessuk);
    deviceAction(kDorvex, LoginAppDelegate::STATUS_MENU_ITEM)->trigger();
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), "status");
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), kDorvex);
    // An entry that concerns no single device has to clear the device left by the one before, or
    // the application would open its update tab on the Dorvex.
    delegate->updateMenuItem()->trigger();
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), "update");
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), std::nullopt);
    // The plain launch clears the tab as well. Usage, Status, update and launch make the four
    // launches counted below.
    delegate->launchAppMenuItem()->trigger();
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), std::nullopt);
    EXPECT_EQ(launches.size(), 4u);
    // An action whose sender is in no device's submenu does nothing.
    QAction stray;
    // The slot finds the device through the action's place in a submenu. An action that belongs to
    // none gives no device, and the count has to stay at 4.
    delegate->launchToUsage(&stray);
    EXPECT_EQ(launches.size(), 4u);
    // Without the desktop application nothing is written or opened.
    platform::workspace::Workspace::shared().unregisterApplication("com.quiven.app.quivenApp");
    // The launch tab was cleared by the plain launch above, so finding it still absent shows that
    // nothing was written before the application was looked for.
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
    // The answers are used in the order of the alerts: the second button for the question whether
    // to eject, the first for the notice that follows. They are set before the trigger because the
    // alerts are raised as a result of it.
    presenter->answers = {kAlertSecondButtonReturn, kAlertFirstButtonReturn};
    deviceAction(kTessuk, 4)->trigger();
    // Both conditions are needed: the device can leave the client's list before the closing notice
    // is shown, and the notice is checked below.
    ASSERT_TRUE(waitUntil([&] {
        const auto connected = client->connectedDevices();
        return std::find(connected.begin(), connected.end(), kTessuk) == connected.end() && presenter->shown.size() >= 2;
    })) << [&] {
        // Runs only when the wait fails, and then lists the alerts that did appear, which tells a
        // refused disconnect from one that was never asked.
        std::string texts;
        for (const auto& alert : presenter->shown)
            texts += alert.messageText + " / " + alert.informativeText + "\n";
        return texts;
    }();
    ASSERT_EQ(presenter->shown.size(), 2u);
    EXPECT_EQ(presenter->shown[0].messageText, "Eject all volumes and disconnect device “Tessuk”?");
    EXPECT_EQ(presenter->shown[1].messageText, "Device “Tessuk” has been ejected. Thunderbolt cables can be safely detached.");
    const auto connected = client->connectedDevices();
    // The request concerned one device; the other has to remain connected.
    EXPECT_NE(std::find(connected.begin(), connected.end(), kDorvex), connected.end());
    // The entries are built when the menu opens, so it has to be opened again before the departed
    // device is gone from them.
    openMenu();
    closeMenu();
    EXPECT_EQ(delegate->deviceMenuItems().size(), 1u);
    EXPECT_EQ(deviceItem(kTessuk), nullptr);
}

TEST_F(StatusDelegate, TheDriverErrorCallbackOpensUsageOnlyWhenSet)
{
    launch();
    // The flag alone decides. A false one opens nothing, so the single launch counted below
    // belongs to the call with true.
    delegate->handleDriverError(false);
    EXPECT_TRUE(launches.empty());
    delegate->handleDriverError(true);
    EXPECT_EQ(launches.size(), 1u);
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), "usage");
}

TEST_F(StatusDelegate, UpdateResultsTurnTheUpdateItemAndTheIcon)
{
    launch();
    // Without a signed-in user the icon shows the alert image anyway, and the change caused by an
    // update could not be seen. The user is signed in so that the icon starts out plain.
    signIn(kAlice);
    Preferences::quivenLoggedInUser().setWrappedValue(kAlice);
    ASSERT_TRUE(waitUntil([&] { return delegate->model().launchTitle() == "Launch quiven"; }));
    // The results are handed straight to the interface the update check reports to, so the test
    // needs neither a catalogue nor a check. An empty list of updates is enough here to turn the
    // badge on.
    status::StatusUserInterface ui(delegate.get());
    ui.updatesAvailable({}, client);
    ASSERT_TRUE(waitUntil([&] { return delegate->model().updateBadge(); }));
    EXPECT_EQ(delegate->updateMenuItem()->text().toStdString(), "Update Available…");
    EXPECT_EQ(delegate->statusBarItem().imageName(), "qv_menu-alert");
    EXPECT_TRUE(Preferences::quivenUpdateAvailable().wrappedValue().has_value());
    // A check that finds nothing takes back what an earlier one announced: badge, title, icon and
    // the stored value. It does so without an alert, as the presenter's empty list shows.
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
    // Put into the catalogue before the launch, so that the one check this test lets happen can
    // find it.
    publish({{{"image_name", "quiven-dorvex"}, {"image_version", "2-1.8-4200"}, {"tags", {"official"}}}});
    launch();
    signIn(kAlice);
    Preferences::quivenLoggedInUser().setWrappedValue(kAlice);
    ASSERT_TRUE(waitUntil([&] { return delegate->model().launchTitle() == "Launch quiven"; }));
    // The state before the check is recorded so that the changes below can be put down to the
    // check and not to launching or signing in.
    EXPECT_EQ(delegate->statusBarItem().imageName(), "qv_menu");
    EXPECT_EQ(delegate->updateMenuItem()->text().toStdString(), "Check for Updates…");

    // The check soon after launch asks the catalogue and stores when it ran.
    clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(waitUntil([&] { return delegate->model().updateBadge(); }));
    EXPECT_EQ(delegate->updateMenuItem()->text().toStdString(), "Update Available…");
    EXPECT_FALSE(delegate->updateMenuItem()->icon().isNull());
    EXPECT_EQ(delegate->statusBarItem().imageName(), "qv_menu-alert");
    EXPECT_TRUE(Preferences::quivenUpdateAvailable().wrappedValue().has_value());
    // Awaited on its own because the time of the check need not be stored at the moment the badge
    // turns on.
    ASSERT_TRUE(waitUntil([&] { return Preferences::quivenLastUpdateCheck().wrappedValue().has_value(); }));

    // One notification for the device's image, shown once its short delay has passed.
    auto& centre = platform::usernotifications::NotificationCenter::current();
    // The server has to have received something and the centre must have nothing left to show. The
    // second half keeps a further notification still in its delay from being missed by the count
    // of one below.
    ASSERT_TRUE(waitUntil([&] { return !server.notifies.empty() && notification_test::pending(centre).empty(); }));
    ASSERT_EQ(server.notifies.size(), 1u);
    EXPECT_FALSE(server.notifies[0].summary.isEmpty());
    const auto delivered = notification_test::delivered(centre);
    ASSERT_EQ(delivered.size(), 1u);
    // The identifier joins the device and the image's name and version, so it stays the same for
    // the same image on the same device and differs for any other pair.
    EXPECT_EQ(delivered[0].request.identifier, std::string("firmware-update-") + kDorvex + "-quiven-dorvex-2-1.8-4200+R");
    EXPECT_TRUE(presenter->shown.empty());
    signOut();
    Preferences::quivenLoggedInUser().setWrappedValue(std::nullopt);
}

TEST_F(StatusDelegate, ShutdownCancelsTheTimersAndStopsTheWatchList)
{
    launch();
    // A reference is kept so that the service can still be asked whether it stopped, whatever the
    // delegate does with its own.
    auto service = delegate->watchListService();
    delegate->terminate();
    EXPECT_TRUE(delegate->terminated());
    EXPECT_FALSE(delegate->updateSchedule().hasTimer());
    EXPECT_TRUE(service->stopped());
    // Two days would take in the check 5 s after launch as well as the daily ones, so a timer left
    // running would show up in the count.
    clock->advance(std::chrono::hours(48));
    QCoreApplication::processEvents();
    EXPECT_EQ(checks, 0);
}

namespace {

// One unattended capture as the log service started it; the test ends it.
struct StartedCapture {
    // A capture is open while done holds a function. Ending it moves the function out, and the
    // emptied entry stays in the list, so counts by device and reason also include the finished
    // ones.
    std::string fguid;
    std::optional<VorcastReason> reason;
    LogCapturer::Completion done;
};

class HeldCapturer final : public LogCapturer {
public:
    // Keeps its own copy of the target, from which each started capture takes its device and
    // reason.
    HeldCapturer(const Target& target, std::function<void(StartedCapture)> started)
        : LogCapturer(target), target_(target), started_(std::move(started))
    {
    }
    void captureLogs(bool) override {}
    // The completion is handed to the test instead of being called, so to the log service the
    // capture goes on running until the test ends it. That is how the tests hold a device in the
    // "capture in flight" state for as long as they need.
    void runFaultCapture(Completion done) override { started_({target_.fguid, target_.reason, std::move(done)}); }
    void runPeriodicCapture(Completion done) override { started_({target_.fguid, target_.reason, std::move(done)}); }

private:
    Target target_;
    std::function<void(StartedCapture)> started_;
};

// The delegate with a capturer that only records the captures it is given (what they collect is
// the capture run's own concern); the test says how each ended. Started captures come from any
// thread.
class CapturingStatusDelegate : public StatusDelegate {
protected:
    void SetUp() override
    {
        StatusDelegate::SetUp();
        if (HasFatalFailure())
            return;
        // The record of reported faults is stored between tests. A key left over from another test
        // would count as known, and the capture expected here would not start.
        Preferences::quivenReportedFaults().setWrappedValue(std::nullopt);
        // The log service is shared by the whole process, so the factory has to be in place before
        // launch() and be removed in TearDown. The callback locks the list because a capture may
        // be started on a thread other than the test's.
        LoggerService::shared().setCapturerFactory([this](LogCapturer::Target target) {
            return std::make_shared<HeldCapturer>(target, [this](StartedCapture capture) {
                std::lock_guard lock(mutex);
                captures.push_back(std::move(capture));
            });
        });
    }
    void TearDown() override
    {
        // Every capture ends before the delegate goes, as a run would.
        finishAll();
        StatusDelegate::TearDown();
        // Removed only after the base TearDown has ended the delegate, which could have started
        // captures until then. Both closures hold this fixture's address and must not outlast it.
        LoggerService::shared().setCapturerFactory({});
        Preferences::quivenReportedFaults().setWrappedValue(std::nullopt);
        for (const auto& fguid : {std::string(kDorvex), std::string(kTessuk)})
            mock().control({{"op", "device.set"}, {"fguid", fguid}, {"telemetry", false}});
    }
    // The captures of the device with the reason so far.
    size_t started(const std::string& fguid, VorcastReason reason)
    {
        std::lock_guard lock(mutex);
        return std::count_if(captures.begin(), captures.end(),
                             [&](const StartedCapture& c) { return c.fguid == fguid && c.reason == reason; });
    }
    // Ends the device's oldest open capture, with an upload error when it failed; whether there
    // was one.
    bool finish(const std::string& fguid, bool succeeded) { return finish(fguid, LogCapturer::Outcome{true, succeeded ? std::vector<std::string>{} : std::vector<std::string>{"send_archive"}}); }
    // Takes the completion out under the lock but calls it after releasing it. The call may lead
    // the delegate to start another capture, whose callback locks the same mutex; doing both on
    // one thread under the lock would deadlock. Returning false when nothing is open lets tests
    // loop until the device has no capture left.
    bool finish(const std::string& fguid, const LogCapturer::Outcome& outcome)
    {
        LogCapturer::Completion done;
        {
            std::lock_guard lock(mutex);
            for (auto& c : captures)
                if (c.fguid == fguid && c.done) {
                    done = std::exchange(c.done, {});
                    break;
                }
        }
        if (!done)
            return false;
        done(outcome);
        return true;
    }
    // Collects all open completions first and calls them without the lock, for the same reason as
    // in finish(). The events are processed afterwards so that what the endings post is handled
    // before the caller goes on.
    void finishAll()
    {
        std::vector<LogCapturer::Completion> open;
        {
            std::lock_guard lock(mutex);
            for (auto& c : captures)
                if (c.done)
                    open.push_back(std::exchange(c.done, {}));
        }
        for (auto& done : open)
            done({});
        QCoreApplication::processEvents();
    }
    // The fault keys recorded for the device.
    static std::set<std::string> recorded(const std::string& fguid)
    {
        const auto reported = Preferences::quivenReportedFaults().wrappedValue();
        if (!reported || !reported->count(fguid))
            return {};
        const auto& keys = reported->at(fguid);
        return {keys.begin(), keys.end()};
    }
    // Every fault here has the same event, which is not one of the host's own checks. They differ
    // by key alone, so the number of new keys is what decides whether a capture starts.
    static FaultDictionary faults(std::initializer_list<const char*> keys, bool visible = true)
    {
        FaultDictionary out;
        for (const char* key : keys) {
            FaultInfo fault;
            fault.event = "nand.fail";
            fault.visible = visible;
            out.emplace(key, fault);
        }
        return out;
    }
    // Reports as the device client does, from the driver queue through the user interface.
    void report(const std::string& fguid, const std::optional<FaultDictionary>& faults)
    {
        auto ui = client->uiDelegate();
        ASSERT_TRUE(ui);
        ui->faultsReported(fguid, faults);
        bool after = false;
        platform::dispatch::Queue::main().async([&] { after = true; });
        ASSERT_TRUE(waitUntil([&] { return after; }));
    }
    // The events the mock accepted from the device since the last mark, each with the subject of
    // the token it came under as "bearer".
    std::vector<nlohmann::json> submittedEvents(const std::string& fguid)
    {
        std::vector<nlohmann::json> out;
        // The route pattern matches every device, so the exact target is compared as well. Answers
        // outside 200 to 299 are left out: a refused upload was sent but does not count as
        // submitted.
        for (const auto& r : sent("POST", "/devices/v2/device/{fguid}/events")) {
            const int status = r.value("status", 0);
            if (r.value("target", "") != "/devices/v2/device/" + fguid + "/events" || status < 200 || status >= 300)
                continue;
            // Parsing is told not to throw. A body that is not valid JSON gives a value that is no
            // object, and so contributes no events.
            const auto body = nlohmann::json::parse(r.value("body", ""), nullptr, false);
            const nlohmann::json events = body.is_object() ? body.value("events", nlohmann::json::array()) : nlohmann::json::array();
            for (const auto& e : events) {
                nlohmann::json event = e;
                event["bearer"] = bearerSubject(r);
                out.push_back(event);
            }
        }
        return out;
    }
    // The telemetry log names among the device's events, each with its correlation id.
    std::map<std::string, std::string> telemetryLogs(const std::string& fguid)
    {
        // A later event overwrites an earlier one of the same name, so the map holds the latest
        // correlation id for each log. A second run can thus be awaited by comparing with its ids,
        // without a new mark in between.
        std::map<std::string, std::string> out;
        const std::vector<nlohmann::json> events = submittedEvents(fguid);
        for (const auto& e : events) {
            // A device's first power-on report (each handled change checks for it) sends pages
            // of its own, under its own correlation id.
            if (e.value("correlation_id", "").rfind("1pod_", 0) == 0)
                continue;
            const nlohmann::json metadata = e["evt_data"].value("metadata", nlohmann::json::object());
            for (const auto& [name, value] : metadata.items())
                out[name] = e.value("correlation_id", "");
        }
        return out;
    }

    // Guards captures, which is written from whichever thread starts a capture and read from the
    // test's thread.
    std::mutex mutex;
    std::vector<StartedCapture> captures;
};

// These are not the attached devices' identifiers. Their reports come only from the tests, so
// capture counts for them can be exact, with no faults of a real refresh mixed in.
constexpr const char* kDevD = "F-FAULT-D";
constexpr const char* kDevE = "F-FAULT-E";

}  // namespace

TEST_F(CapturingStatusDelegate, OnlyANewFaultKeyOfADeviceIsCapturedAndItsKeysJoinTheRecord)
{
    launch();
    report(kDevD, faults({"k1", "k2"}));
    // Two new keys in one report make a single capture, because a capture covers the device and
    // not one fault.
    ASSERT_TRUE(waitUntil([&] { return started(kDevD, VorcastReason::fault) == 1; }));
    // Recorded as the capture starts.
    EXPECT_EQ(recorded(kDevD), (std::set<std::string>{"k1", "k2"}));
    ASSERT_TRUE(finish(kDevD, true));

    // One report and the totals expected after it. The steps run in order on one record, so each
    // row includes what the rows before it added.
    struct Step {
        const char* name;
        const char* fguid;
        std::optional<FaultDictionary> faults;
        size_t capturesOfD, capturesOfE;
        std::set<std::string> keysOfD, keysOfE;
    };
    // After the first report D stands at one capture with k1 and k2. A known key, no map and an
    // empty map leave that as it is and remove nothing. k3 makes it 2, the hidden k4 makes it 3,
    // and k1 on E starts E's own first capture although D already knows that key.
    const Step steps[] = {
        {"a known key only", kDevD, faults({"k1"}), 1, 0, {"k1", "k2"}, {}},
        {"no faults map", kDevD, std::nullopt, 1, 0, {"k1", "k2"}, {}},
        {"an empty map", kDevD, FaultDictionary{}, 1, 0, {"k1", "k2"}, {}},
        {"a known key and a new one", kDevD, faults({"k1", "k3"}), 2, 0, {"k1", "k2", "k3"}, {}},
        {"a hidden fault's key is new too", kDevD, faults({"k4"}, false), 3, 0, {"k1", "k2", "k3", "k4"}, {}},
        {"another device gets its own entry", kDevE, faults({"k1"}), 3, 1, {"k1", "k2", "k3", "k4"}, {"k1"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        report(step.fguid, step.faults);
        ASSERT_TRUE(waitUntil([&] {
            return started(kDevD, VorcastReason::fault) == step.capturesOfD &&
                   started(kDevE, VorcastReason::fault) == step.capturesOfE;
        }));
        // Ends whatever the step started. Steps that start nothing leave the loop at once, since
        // finish() then returns false.
        while (finish(step.fguid, true)) {
        }
        // A new key is not captured while its device still has a capture in flight, so the next
        // step has to wait until the delegate has noted the end of this one.
        ASSERT_TRUE(waitUntil([&] { return delegate->faultCapturesInFlight().empty(); }));
        EXPECT_EQ(recorded(kDevD), step.keysOfD);
        EXPECT_EQ(recorded(kDevE), step.keysOfE);
    }
    // Nothing was started that the steps did not ask for.
    EXPECT_EQ(started(kDevD, VorcastReason::fault), 3u);
}

TEST_F(CapturingStatusDelegate, ANewKeyWhileACaptureRunsWaitsForTheNextReport)
{
    launch();
    report(kDevD, faults({"k1", "k2"}));
    ASSERT_TRUE(waitUntil([&] { return started(kDevD, VorcastReason::fault) == 1; }));
    // While it runs, the device's reports start no second capture, a new key's neither, and the
    // new key stays unrecorded.
    report(kDevD, faults({"k1", "k2"}));
    // k3 is new, yet it is neither captured nor recorded now. Recording it here would make it
    // known without any capture having covered it, and it would then never get one.
    report(kDevD, faults({"k1", "k2", "k3"}));
    EXPECT_EQ(delegate->faultCapturesInFlight(), std::set<std::string>{kDevD});
    EXPECT_EQ(recorded(kDevD), (std::set<std::string>{"k1", "k2"}));
    // Another device's capture is its own.
    report(kDevE, faults({"k1"}));
    // The limit of one running capture is kept per device, so E starts while D is still out. E's
    // capture stays open until TearDown ends it.
    ASSERT_TRUE(waitUntil([&] { return started(kDevE, VorcastReason::fault) == 1; }));
    EXPECT_EQ(started(kDevD, VorcastReason::fault), 1u);

    platform::oslog::ScopedCapture log;
    // Ends the capture with an upload error. The keys stay recorded all the same, because they
    // were written when it started.
    ASSERT_TRUE(finish(kDevD, false));
    ASSERT_TRUE(waitUntil([&] { return !delegate->faultCapturesInFlight().count(kDevD); }));
    EXPECT_TRUE(log.contains("reportFault: capture for " + std::string(kDevD) + " failed"));
    // The failed capture's keys are not captured again; the key it missed is, once.
    report(kDevD, faults({"k1", "k2"}));
    EXPECT_EQ(started(kDevD, VorcastReason::fault), 1u);
    // Only k3 is missing from the record, but that is enough for a second capture. Afterwards the
    // record holds all three, and the same report once more changes nothing.
    report(kDevD, faults({"k1", "k2", "k3"}));
    ASSERT_TRUE(waitUntil([&] { return started(kDevD, VorcastReason::fault) == 2; }));
    EXPECT_EQ(recorded(kDevD), (std::set<std::string>{"k1", "k2", "k3"}));
    ASSERT_TRUE(finish(kDevD, true));
    ASSERT_TRUE(waitUntil([&] { return !delegate->faultCapturesInFlight().count(kDevD); }));
    report(kDevD, faults({"k1", "k2", "k3"}));
    EXPECT_EQ(started(kDevD, VorcastReason::fault), 2u);
}

TEST_F(CapturingStatusDelegate, WhateverACapturesOutcomeItsKeysAreNotCapturedAgain)
{
    launch();
    // The outcomes cover success, errors in single parts and a capture that could not run at all.
    // None of them may take the key out of the record, or a device that cannot upload would be
    // captured again at every report.
    const struct {
        const char* name;
        LogCapturer::Outcome outcome;
    } cases[] = {
        {"everything sent", {true, {}}},
        {"a page the device does not keep", {true, {"retr_ble"}}},
        {"an upload refused", {true, {"retr_ble", "send_C_log_fwinfo"}}},
        {"no capturer to run it", {false, {}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a device of its own, F-OUTCOME-0 to F-OUTCOME-3, so that the key
        // recorded in one does not make the report of the next a known one.
        const std::string fguid = "F-OUTCOME-" + std::to_string(n++);
        report(fguid, faults({"k1"}));
        ASSERT_TRUE(waitUntil([&] { return started(fguid, VorcastReason::fault) == 1; }));
        ASSERT_TRUE(finish(fguid, c.outcome));
        ASSERT_TRUE(waitUntil([&] { return delegate->faultCapturesInFlight().empty(); }));
        EXPECT_EQ(recorded(fguid), std::set<std::string>{"k1"});
        report(fguid, faults({"k1"}));
        EXPECT_EQ(started(fguid, VorcastReason::fault), 1u);
    }
}

TEST_F(CapturingStatusDelegate, AHostCheckFaultIsKnownByItsEventWhateverItsKey)
{
    // The host's checks key their faults anew in every process: the same fault under a new key,
    // as the next launch reports it, is no new fault; another host fault is.
    const auto hostFaults = [](std::initializer_list<std::pair<const char*, const char*>> entries) {
        // Builds faults from pairs of key and event, as this test has to vary the two
        // independently; the faults() helper gives one fixed event to every key.
        FaultDictionary out;
        for (const auto& [key, event] : entries) {
            FaultInfo fault;
            fault.event = event;
            fault.visible = true;
            out.emplace(key, fault);
        }
        return out;
    };
    launch();
    report(kDevD, hostFaults({{"9F0C1D8E-0001", "host.register_device"}}));
    ASSERT_TRUE(waitUntil([&] { return started(kDevD, VorcastReason::fault) == 1; }));
    finishAll();
    ASSERT_TRUE(waitUntil([&] { return delegate->faultCapturesInFlight().empty(); }));
    // Same event under another key: the total stays at 1, so for host checks the event is what is
    // remembered.
    report(kDevD, hostFaults({{"4B7A2E11-0002", "host.register_device"}}));
    EXPECT_EQ(started(kDevD, VorcastReason::fault), 1u);
    // The first fault is known by its event and the second is not, so this one report raises the
    // total from 1 to 2. A known fault beside a new one does not hold the capture back.
    report(kDevD, hostFaults({{"4B7A2E11-0002", "host.register_device"}, {"77D0AA10-0003", "host.port_tbt"}}));
    ASSERT_TRUE(waitUntil([&] { return started(kDevD, VorcastReason::fault) == 2; }));
}

TEST_F(CapturingStatusDelegate, AnUnregisteredDeviceIsCapturedOnceNotAtEveryLaunch)
{
    // The Tessuk is not registered: the cloud refuses its uploads, so its capture fails.
    const auto unset = mock().control({{"op", "device.set"}, {"fguid", kTessuk}, {"customer_registration", "none"}});
    ASSERT_FALSE(unset.contains("error")) << unset.dump();
    run(client->refreshRegistrationStatuses({kTessuk}));
    ASSERT_TRUE(waitUntil([&] { return hasFault(kTessuk, "host.register_device"); }));
    // The stored record is deliberately not cleared between the two launches, as it is what has to
    // keep the second from capturing again. The list of captures is kept as well, so the total of
    // 1 has to hold after both.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first launch" : "next launch");
        launch();
        // In the first round this waits for the capture to start, asking for refreshes until the
        // fault has been passed on. In the second it is already true from the first, so the
        // refresh further down is what gives the new delegate its chance to capture again.
        ASSERT_TRUE(waitUntil([&] {
            delegate->refreshDevicesForMenu();
            return started(kTessuk, VorcastReason::fault) >= 1;
        }));
        // Ended as failed, as for a device whose uploads are refused. The failure must not cause
        // another attempt.
        while (finish(kTessuk, false)) {
        }
        ASSERT_TRUE(waitUntil([&] { return delegate->faultCapturesInFlight().empty() && !delegate->refreshing(); }));
        delegate->refreshDevicesForMenu();
        ASSERT_TRUE(waitUntil([&] { return !delegate->refreshing(); }));
        // The refresh's results are handled on the main queue, and only after that does the
        // unchanged count mean anything.
        drainMain();
        EXPECT_EQ(started(kTessuk, VorcastReason::fault), 1u);
        EXPECT_EQ(recorded(kTessuk).size(), 1u);
        delegate->terminate();
        delegate.reset();
    }
}

TEST_F(CapturingStatusDelegate, AReportWhileSignedOutShowsSignInAndStillCaptures)
{
    launch();
    platform::oslog::ScopedCapture log;
    report(kDevD, faults({"k1"}));
    ASSERT_TRUE(waitUntil([&] { return started(kDevD, VorcastReason::fault) == 1; }));
    // The delegate looks for a user's token on every report and logs when there is none, yet the
    // capture has already started: it does not depend on a signed-in user.
    ASSERT_TRUE(waitUntil([&] { return log.contains("reportFault: no user access token: "); }));
    EXPECT_EQ(delegate->launchAppMenuItem()->text().toStdString(), "Sign In to quiven Cloud");
    EXPECT_FALSE(delegate->launchAppMenuItem()->icon().isNull());

    // Signed in, the same report of a new key shows the launch item.
    signIn(kAlice);
    report(kDevD, faults({"k1", "k2"}));
    // (The first capture is still out: the new key waits for it.)
    EXPECT_EQ(started(kDevD, VorcastReason::fault), 1u);
    // k2 arrived while the first capture was running and was not recorded. It takes the end of
    // that capture and one more report to bring the total to 2.
    ASSERT_TRUE(finish(kDevD, true));
    ASSERT_TRUE(waitUntil([&] { return delegate->faultCapturesInFlight().empty(); }));
    report(kDevD, faults({"k1", "k2"}));
    ASSERT_TRUE(waitUntil([&] { return started(kDevD, VorcastReason::fault) == 2; }));
    // The test does not write the signed-in user's preference here. The title changes with the
    // report, whose token check now succeeds.
    ASSERT_TRUE(waitUntil([&] { return delegate->model().launchTitle() == "Launch quiven"; }));
    signOut();
}

TEST_F(CapturingStatusDelegate, AFaultTheDeviceReportsIsCapturedOnce)
{
    launch();
    ASSERT_FALSE(harness
                     ->control({{"op", "inject"},
                                {"type", "fault"},
                                {"device", kDorvex},
                                {"fault", {{"event", "nand.fail"}, {"visible", false}}}})
                     .contains("error"));
    // The key is made outside the test, so the fault is looked up by its event. The returned map
    // is held in f for as long as the loop runs over it.
    const auto faultKey = [&]() -> std::optional<std::string> {
        if (const auto f = client->getFaultsForDevice(kDorvex))
            for (const auto& [key, fault] : *f)
                if (fault.event == "nand.fail")
                    return key;
        return std::nullopt;
    };
    // Injecting the fault only changes the device. Refreshes are asked for until one has read it
    // into the client.
    ASSERT_TRUE(waitUntil([&] {
        delegate->refreshDevicesForMenu();
        return faultKey().has_value();
    }));
    ASSERT_TRUE(waitUntil([&] { return started(kDorvex, VorcastReason::fault) >= 1; }));
    finishAll();
    // The hidden fault has to be in the record too: visibility decides what the user is shown, not
    // what is captured.
    ASSERT_TRUE(waitUntil([&] { return recorded(kDorvex).count(*faultKey()) == 1; }));
    // The number is taken as it stands instead of assuming 1, since other faults of a real device
    // may have led to captures of their own. What counts is that it no longer grows.
    const size_t before = started(kDorvex, VorcastReason::fault);
    // Later refreshes offer the same faults again: no further capture.
    for (int i = 0; i < 3; ++i) {
        // Each refresh begins only after the one before it has ended, so the three requests cannot
        // fall together into a single running refresh.
        ASSERT_TRUE(waitUntil([&] { return !delegate->refreshing(); }));
        delegate->refreshDevicesForMenu();
    }
    ASSERT_TRUE(waitUntil([&] { return !delegate->refreshing(); }));
    bool after = false;
    platform::dispatch::Queue::main().async([&] { after = true; });
    ASSERT_TRUE(waitUntil([&] { return after; }));
    EXPECT_EQ(started(kDorvex, VorcastReason::fault), before);
}

namespace {

using namespace std::chrono_literals;

// A launch at a wall-clock time with a fraction of a second, so that the first run's time is
// known: 60 s later.
class TelemetryStatusDelegate : public CapturingStatusDelegate {
protected:
    // The wall clock is set 0.9 s past this second, so the first run falls at 1800000060.9. Cut
    // toward zero that gives 1800000060, the number in kFirstRun; rounding would give 1800000061
    // and fail the tests.
    static constexpr int64_t kLaunchSeconds = 1800000000;
    static constexpr const char* kFirstRun = "_1800000060_PERIODIC_DEVICE";

    void SetUp() override
    {
        CapturingStatusDelegate::SetUp();
        if (HasFatalFailure())
            return;
        // The clock is the one made by the base SetUp. Its wall time has to be set before
        // launch(), from which the first run is reckoned.
        clock->setWall(std::chrono::system_clock::time_point(std::chrono::seconds(kLaunchSeconds) + 900ms));
    }
    // Sets the mock's record of the owner's consent, passed as a word. The tests expect "false"
    // and "absent" to have the same effect: no telemetry logs are sent.
    static void consent(const std::string& fguid, const char* value)
    {
        const auto answer = mock().control({{"op", "device.set"}, {"fguid", fguid}, {"telemetry", value}});
        ASSERT_FALSE(answer.contains("error")) << answer.dump();
    }
    // The device-record reads of the device since the mark that came under a device's token
    // (the signed-in user's own reads aside).
    std::vector<nlohmann::json> recordReads(const std::string& fguid)
    {
        std::vector<nlohmann::json> out;
        for (const auto& r : sent("GET", "/devices/v2/device/{fguid}"))
            if (r.value("target", "").rfind("/devices/v2/device/" + fguid, 0) == 0 &&
                bearerSubject(r).rfind("qcsn_", 0) == 0)
                out.push_back(r);
        return out;
    }
};

}  // namespace

TEST_F(CapturingStatusDelegate, TheCorrelationIDCutsTheSecondsTowardZero)
{
    using std::chrono::system_clock;
    // All three times lie within the same second, at .999, .5 and .0, and have to give the same
    // id. The first two would move on to 1700000124 if the seconds were rounded.
    const struct {
        system_clock::time_point at;
        const char* id;
    } cases[] = {
        {system_clock::time_point(1700000123s + 999ms), "G_1700000123_PERIODIC_DEVICE"},
        {system_clock::time_point(1700000123s + 500ms), "G_1700000123_PERIODIC_DEVICE"},
        {system_clock::time_point(1700000123s), "G_1700000123_PERIODIC_DEVICE"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginAppDelegate::periodicCorrelationID("G", c.at), c.id);
}

TEST_F(TelemetryStatusDelegate, AtAMinuteEachDeviceIsCapturedAndTheConsentingOneSendsItsTwoLogs)
{
    consent(kDorvex, "true");
    consent(kTessuk, "absent");
    launch();
    signIn(kAlice);
    Preferences::quivenLoggedInUser().setWrappedValue(kAlice);
    ASSERT_TRUE(waitUntil([&] { return delegate->model().launchTitle() == "Launch quiven"; }));
    EXPECT_TRUE(delegate->hasVorcastTimer());
    // Uploads and record reads are counted from here, which leaves out those made by launching and
    // signing in.
    mark();
    platform::oslog::ScopedCapture log;
    // 59 s and 1 s together reach the minute after launch at which the first run is due.
    clock->advance(59s);
    clock->advance(1s);
    // Both devices are captured although only one has consented. Consent decides about the two
    // telemetry logs and not about the periodic capture.
    ASSERT_TRUE(waitUntil([&] {
        return started(kDorvex, VorcastReason::periodic) == 1 && started(kTessuk, VorcastReason::periodic) == 1;
    }));
    const std::string id = std::string(kDorvex) + kFirstRun;
    const std::map<std::string, std::string> expected{{"host.log.host_info", id}, {"qvn.log.fwinfo", id}};
    // Comparing the whole map requires both logs under this run's id and no further log name
    // beside them.
    ASSERT_TRUE(waitUntil([&] { return telemetryLogs(kDorvex) == expected; }));
    EXPECT_TRUE(log.contains("vorcastVersionsWithConsent: with correlationID " + id));
    ASSERT_TRUE(waitUntil([&] { return log.contains("vorcastVersionsWithConsent: telemetry not enabled for " + std::string(kTessuk)); }));
    // Looked at only after the refusal for the Tessuk has been logged, so the absence of its logs
    // is not just a matter of checking too early.
    EXPECT_EQ(telemetryLogs(kTessuk).count("host.log.host_info"), 0u);
    EXPECT_EQ(telemetryLogs(kTessuk).count("qvn.log.fwinfo"), 0u);
    EXPECT_FALSE(log.contains("failed to upload"));
    EXPECT_FALSE(log.contains("vorcastTimer: no user access token"));
    // Each device's record was read with its own token (the sign-in's registration check reads
    // them too, so at least once), and its logs sent under it.
    for (const auto& fguid : {std::string(kDorvex), std::string(kTessuk)}) {
        const auto reads = recordReads(fguid);
        ASSERT_GE(reads.size(), 1u) << fguid;
        for (const auto& read : reads)
            EXPECT_EQ(bearerSubject(read), sub(fguid));
    }
    const std::vector<nlohmann::json> events = submittedEvents(kDorvex);
    for (const auto& e : events)
        EXPECT_EQ(e["bearer"], sub(kDorvex));
    EXPECT_EQ(delegate->model().launchTitle(), "Launch quiven");

    // The next run is four hours on.
    clock->advance(std::chrono::seconds(LoginAppDelegate::vorcastInterval));
    // The captures of the first run were never ended by the test, yet a second one starts for each
    // device. A periodic run does not wait for the one before it, unlike the captures of faults.
    ASSERT_TRUE(waitUntil([&] {
        return started(kDorvex, VorcastReason::periodic) == 2 && started(kTessuk, VorcastReason::periodic) == 2;
    }));
    // The first run was at 1800000060 and the interval is four hours, 14400 s, which gives
    // 1800014460.
    const std::string second = std::string(kDorvex) + "_1800014460_PERIODIC_DEVICE";
    const std::map<std::string, std::string> again{{"host.log.host_info", second}, {"qvn.log.fwinfo", second}};
    // No new mark was set, so both runs' events are still in view. The comparison holds because
    // the later ids replace the earlier ones under the same names.
    ASSERT_TRUE(waitUntil([&] { return telemetryLogs(kDorvex) == again; }));
    signOut();
    Preferences::quivenLoggedInUser().setWrappedValue(std::nullopt);
}

TEST_F(TelemetryStatusDelegate, TwoConsentingDevicesEachSendUnderTheirOwnToken)
{
    consent(kDorvex, "true");
    consent(kTessuk, "true");
    launch();
    mark();
    clock->advance(60s);
    for (const auto& fguid : {std::string(kDorvex), std::string(kTessuk)}) {
        SCOPED_TRACE(fguid);
        // The id begins with the device's own identifier, so a log sent for the wrong device would
        // fail the comparison even if it were otherwise complete.
        const std::string id = fguid + kFirstRun;
        const std::map<std::string, std::string> expected{{"host.log.host_info", id}, {"qvn.log.fwinfo", id}};
        ASSERT_TRUE(waitUntil([&] { return telemetryLogs(fguid) == expected; }));
        const std::vector<nlohmann::json> events = submittedEvents(fguid);
        for (const auto& e : events)
            EXPECT_EQ(e["bearer"], sub(fguid));
        // The first power-on check of a change reads the record too, under the same token.
        const auto reads = recordReads(fguid);
        ASSERT_GE(reads.size(), 1u);
        for (const auto& read : reads)
            EXPECT_EQ(bearerSubject(read), sub(fguid));
    }
}

TEST_F(TelemetryStatusDelegate, SignedOutTheRunShowsSignInAndStillCapturesAndSends)
{
    consent(kDorvex, "true");
    consent(kTessuk, "false");
    launch();
    mark();
    platform::oslog::ScopedCapture log;
    clock->advance(60s);
    // The missing user is logged and shown in the menu, but the run goes on. The device's logs are
    // sent under the device's own token, so they need no signed-in user.
    ASSERT_TRUE(waitUntil([&] { return log.contains("vorcastTimer: no user access token: "); }));
    ASSERT_TRUE(waitUntil([&] {
        return started(kDorvex, VorcastReason::periodic) == 1 && started(kTessuk, VorcastReason::periodic) == 1;
    }));
    const std::string id = std::string(kDorvex) + kFirstRun;
    const std::map<std::string, std::string> expected{{"host.log.host_info", id}, {"qvn.log.fwinfo", id}};
    ASSERT_TRUE(waitUntil([&] { return telemetryLogs(kDorvex) == expected; }));
    ASSERT_TRUE(waitUntil([&] { return log.contains("vorcastVersionsWithConsent: telemetry not enabled for " + std::string(kTessuk)); }));
    EXPECT_EQ(delegate->launchAppMenuItem()->text().toStdString(), "Sign In to quiven Cloud");
}

TEST_F(TelemetryStatusDelegate, AFailedHostUploadIsLoggedAndTheFirmwareLogIsStillSent)
{
    consent(kDorvex, "true");
    launch();
    // The first power-on check of launch's change has ended: its report would take the refusal.
    cloudQuiet();
    // Set after the launch's cloud traffic has ended, so that only the run's own uploads are
    // considered.
    mark();
    // The firmware page waits until the host upload has failed, so the one refused upload is
    // the host's.
    ASSERT_FALSE(harness->control({{"op", "inject"}, {"type", "hold"}, {"device", kDorvex}, {"opcode", 2}, {"lid", 194}})
                     .contains("error"));
    // Refuses an upload of this device's events. It is placed while the firmware page is held, so
    // the host log is the one that meets it; without the hold either upload could arrive first.
    const auto refused = mock().control({{"op", "inject"},
                                         {"route", "POST /devices/v2/device/" + std::string(kDorvex) + "/events"},
                                         {"kind", "status"},
                                         {"status", 400},
                                         {"error_class", "DeviceDNEError"}});
    ASSERT_FALSE(refused.contains("error")) << refused.dump();
    platform::oslog::ScopedCapture log;
    clock->advance(60s);
    ASSERT_TRUE(waitUntil([&] {
        return log.contains("vorcastVersionsWithConsent: host.log.host_info failed to upload: ");
    }));
    // Released only after the host upload's failure has been logged. The request is repeated until
    // it reports 1, as the page read may not have reached the hold yet.
    ASSERT_TRUE(waitUntil([&] { return harness->control({{"op", "release"}}).value("released", 0) == 1; }));
    const std::string id = std::string(kDorvex) + kFirstRun;
    ASSERT_TRUE(waitUntil([&] { return telemetryLogs(kDorvex).count("qvn.log.fwinfo") == 1; }));
    EXPECT_EQ(telemetryLogs(kDorvex).at("qvn.log.fwinfo"), id);
    // The host log was sent but refused, and so is not among the accepted events. It must not be
    // sent again within this run either.
    EXPECT_EQ(telemetryLogs(kDorvex).count("host.log.host_info"), 0u);
    EXPECT_FALSE(log.contains("vorcastVersionsWithConsent: fwinfo failed to upload"));
    // The mock outlives the test, so injections that may still be set are cleared for those that
    // follow.
    mock().control({{"op", "inject"}, {"clear", true}});
}

TEST_F(TelemetryStatusDelegate, WithNoDeviceConnectedOnlyTheSignInIsChecked)
{
    consent(kDorvex, "true");
    // Gone before the launch: a device present then gets its first power-on check, whose record
    // read under the device's token may still arrive after the mark.
    plug(kDorvex, false);
    plug(kTessuk, false);
    ASSERT_TRUE(waitUntil([&] { return client->connectedDevices().empty(); }));
    launch();
    mark();
    platform::oslog::ScopedCapture log;
    clock->advance(60s);
    // Shows that the timer did fire. Without this the absence of captures and reads below could
    // simply mean that no run took place.
    ASSERT_TRUE(waitUntil([&] { return log.contains("vorcastTimer: no user access token: "); }));
    // The run's device work would have started on the timer's queue before the check's line.
    bool after = false;
    // The run works on the global queue and posts from there to the main queue. A block sent the
    // same way gives such work the time to appear before its absence is checked.
    platform::dispatch::Queue::global().async([&] {
        platform::dispatch::Queue::main().async([&] { after = true; });
    });
    ASSERT_TRUE(waitUntil([&] { return after; }));
    EXPECT_EQ(started(kDorvex, VorcastReason::periodic), 0u);
    EXPECT_FALSE(log.contains("vorcastVersionsWithConsent"));
    EXPECT_TRUE(recordReads(kDorvex).empty());
}

TEST_F(TelemetryStatusDelegate, ShutdownCancelsTheTelemetryTimer)
{
    launch();
    delegate->terminate();
    // Twice the interval goes well past the first run at one minute and into the later ones, so a
    // timer that was still alive would have started captures.
    clock->advance(std::chrono::seconds(LoginAppDelegate::vorcastInterval) * 2);
    bool after = false;
    platform::dispatch::Queue::global().async([&] {
        platform::dispatch::Queue::main().async([&] { after = true; });
    });
    ASSERT_TRUE(waitUntil([&] { return after; }));
    EXPECT_EQ(started(kDorvex, VorcastReason::periodic), 0u);
    EXPECT_EQ(started(kTessuk, VorcastReason::periodic), 0u);
}

}  // namespace quiven

namespace quiven {
namespace {

// Containers the Dorvex lists as attached to this host while this host has not authenticated
// them (as after a power cycle): one of each protection, a passkey one whose project text is no
// GUID, and the device password they inherit.
class UnlockingStatusDelegate : public StatusDelegate {
protected:
    // The two passwords differ from each other, so a test can tell which one was sent for a
    // container, and both are distinctive enough to search the log for.
    static constexpr const char* kDevicePassword = "Dev1ce-pass";
    static constexpr const char* kLedgerPassword = "Ledg3r-pass";
    static constexpr const char* kTeamProject = "3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c";

    // Adds four locked containers to the first device. As the tests' log lines show, pwd 1 is a
    // password of the container's own, 2 the inherited device password and 3 a project's passkey.
    // Vault gets no password itself, since the device's is the one that has to open it.
    nlohmann::json testScenario() const override
    {
        nlohmann::json s = StatusDelegate::testScenario();
        nlohmann::json& dorvex = s["devices"][0];
        dorvex["password"] = kDevicePassword;
        // "self" stands in both lists: the container is attached to this host and still locked for
        // it. That is the combination in which the agent is expected to unlock it.
        const auto locked = [](const char* name, int pwd) {
            return nlohmann::json{{"name", name}, {"size", 1000000000000}, {"lbaf", 0}, {"pwd", pwd},
                                  {"attached", nlohmann::json::array({"self"})}, {"locked", nlohmann::json::array({"self"})},
                                  {"volumes", nlohmann::json::array({{{"name", name}}})}};
        };
        nlohmann::json ledger = locked("Ledger", 1);
        ledger["password"] = kLedgerPassword;
        nlohmann::json odd = locked("Odd", 3);
        odd["projid"] = "not-a-project-guid";
        nlohmann::json team = locked("Team", 3);
        team["projid"] = kTeamProject;
        for (auto& n : {ledger, locked("Vault", 2), odd, team})
            dorvex["namespaces"].push_back(n);
        return s;
    }
    void SetUp() override
    {
        StatusDelegate::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* name : {"Ledger", "Vault", "Odd", "Team"}) {
            const nlohmann::json n = container(name);
            ASSERT_TRUE(n.is_object()) << name;
            nguids[name] = n["nguid"];
            nsids[name] = n["nsid"];
        }
        // Has to come after the loop, because it removes one keychain item for each identifier
        // collected there.
        forgetPasswords();
    }
    void TearDown() override
    {
        // The delegate ends first, so that it does not see the passwords disappear while it is
        // still handling a change.
        StatusDelegate::TearDown();
        forgetPasswords();
    }
    // Removes the device's password and each container's. The results are ignored because in most
    // tests some of these items were never stored.
    void forgetPasswords()
    {
        (void)KeychainPersistence::removeFromKeychain(kDorvex, KeychainItem::password);
        for (const auto& [name, nguid] : nguids)
            (void)KeychainPersistence::removeFromKeychain(nguid, KeychainItem::password);
    }
    nlohmann::json container(const std::string& name) const
    {
        // Kept in a local: a loop over a member of the temporary answer would outlive it.
        const nlohmann::json state = harness->control({{"op", "state"}});
        for (const auto& d : state["devices"])
            if (d["fguid"] == kDorvex)
                for (const auto& n : d["namespaces"])
                    if (n["name"] == name)
                        return n;
        return {};
    }
    // The authentications the device received for the container, as their documents.
    std::vector<nlohmann::json> auths(const std::string& name) const
    {
        std::vector<nlohmann::json> out;
        for (const auto& r : harness->requests().all())
            if (r.selector == 5 && r.fguid == kDorvex && r.nsid == nsids.at(name))
                out.push_back(nlohmann::json::parse(r.text(), nullptr, false));
        return out;
    }
    bool attachedHere(const std::string& name) const { return client->isContainerAttached(kDorvex, nguids.at(name)); }
    // Until every unlock and attach the agent started has ended.
    void settle()
    {
        // Attempts leave the in-flight set when their answer has been handled. Tests call this
        // before claiming that there was no further attempt.
        ASSERT_TRUE(waitUntil([&] { return delegate->attachesInFlight().empty(); }));
        drainMain();
    }
    // One handled change: a refresh, as each opening of the menu starts.
    void refreshChange()
    {
        // The refresh has to be handled first, because it is what can start new attempts; only
        // then is there something to wait for.
        menuRefreshed();
        settle();
    }

    std::map<std::string, std::string> nguids;
    std::map<std::string, uint32_t> nsids;
};

}  // namespace

TEST_F(UnlockingStatusDelegate, EachContainerIsTriedWithWhatItsProtectionNeeds)
{
    // A container's own password is stored under the container's identifier, the inherited one
    // under the device's. Both have to be there before launch(), which makes the first pass.
    store(nguids["Ledger"], KeychainItem::password, kLedgerPassword);
    store(kDorvex, KeychainItem::password, kDevicePassword);
    platform::oslog::ScopedCapture log;
    launch();
    struct Case {
        const char* name;
        std::string line;
        std::optional<std::string> password;  // none: the attach carries no password
        bool isDevice;
        bool attaches;
    };
    // Ledger is sent its own password and Vault the device's, marked as such. Odd stops at its
    // project text and Team at the passkey that cannot be had, yet the device still receives one
    // authentication for each, carrying no password.
    const Case cases[] = {
        {"Ledger", "tryAttachContainer: custom " + std::string(kDorvex) + " " + nguids["Ledger"], kLedgerPassword, false, true},
        {"Vault", "tryAttachContainer: inherited " + std::string(kDorvex) + " " + nguids["Vault"], kDevicePassword, true, true},
        {"Odd", "tryAttachContainer: project decode failed for " + nguids["Odd"], std::nullopt, false, false},
        {"Team", "tryAttachContainer: passkey for " + nguids["Team"] + " not available", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(waitUntil([&] { return auths(c.name).size() == 1; }));
        // Read without a wait: by the time the device has received the authentication, the line
        // for it has already been written.
        EXPECT_TRUE(log.contains(c.line));
        const nlohmann::json sent = auths(c.name).front();
        EXPECT_EQ(sent.value("is_device", false), c.isDevice);
        if (c.password)
            EXPECT_EQ(sent.value("current_password", ""), *c.password);
        else
            EXPECT_EQ(sent.value("current_password", ""), "");
        // The client has to see the container attached and the device has to have dropped its
        // lock. Either one alone could still be the state from before the unlock.
        if (c.attaches) {
            EXPECT_TRUE(waitUntil([&] { return attachedHere(c.name) && !container(c.name).contains("locked"); }));
        }
    }
    settle();
    // The passkey containers' projects are unknown to the device: the empty password opens neither.
    for (const char* name : {"Odd", "Team"})
        EXPECT_TRUE(container(name).contains("locked")) << name;
    // Team's project text is a proper GUID, so it gets as far as the passkey step. Odd, whose text
    // is not one, fails at decoding before it.
    EXPECT_TRUE(log.contains("tryAttachContainer: passkey " + std::string(kDorvex) + " " + nguids["Team"]));
    // No password reaches the log.
    EXPECT_FALSE(log.contains(kLedgerPassword));
    EXPECT_FALSE(log.contains(kDevicePassword));
}

TEST_F(UnlockingStatusDelegate, WithoutItsStoredPasswordAContainerIsNotTried)
{
    platform::oslog::ScopedCapture log;
    launch();
    // Without a stored password the attempt ends with a log line before anything is sent. The
    // passkey containers behave differently: they are still tried with an empty password.
    ASSERT_TRUE(waitUntil([&] {
        return log.contains("tryAttachContainer: password for " + nguids["Ledger"] + " (custom) not in keychain") &&
               log.contains("tryAttachContainer: password for " + nguids["Vault"] + " (inherited) not in keychain");
    }));
    // The empty lists below count only once the pass has ended, otherwise an authentication might
    // still be on its way.
    settle();
    EXPECT_TRUE(auths("Ledger").empty());
    EXPECT_TRUE(auths("Vault").empty());
}

TEST_F(UnlockingStatusDelegate, ARefusedPasswordIsNotSentAgainUntilItsItemOrTheDeviceChanges)
{
    // A wrong password is stored on purpose, so the device is asked and refuses. Attempts then
    // total 1 after launch, still 1 after two more changes, 2 after the power cycle and 3 once the
    // item holds the right password.
    store(nguids["Ledger"], KeychainItem::password, "not-the-password");
    platform::oslog::ScopedCapture log;
    launch();
    ASSERT_TRUE(waitUntil([&] { return auths("Ledger").size() == 1; }));
    settle();
    EXPECT_TRUE(log.contains("failed to attach container: "));
    // Two more changes: each opening of the menu refreshes the devices.
    refreshChange();
    refreshChange();
    // Each change finds the container locked and the same password stored. Without the memory of
    // the refusal every opening of the menu would send it again.
    EXPECT_EQ(auths("Ledger").size(), 1u) << "three changes, one authentication";

    // The device leaves and returns: the refused password is tried once more, then not again.
    ASSERT_FALSE(harness->control({{"op", "power.cycle"}, {"device", kDorvex}}).contains("error"));
    ASSERT_TRUE(waitUntil([&] { return auths("Ledger").size() == 2; }));
    settle();
    // The return of the device allowed one more attempt. The refusal is then remembered anew, so
    // this change adds none.
    refreshChange();
    EXPECT_EQ(auths("Ledger").size(), 2u);

    // A new password in the keychain is tried at the next change.
    store(nguids["Ledger"], KeychainItem::password, kLedgerPassword);
    refreshChange();
    // Asserted, not just expected, because back() on the next line needs an element to look at.
    ASSERT_EQ(auths("Ledger").size(), 3u);
    EXPECT_EQ(auths("Ledger").back().value("current_password", ""), kLedgerPassword);
    EXPECT_TRUE(waitUntil([&] { return attachedHere("Ledger"); }));
    // A refused password must stay out of the log just as an accepted one must, although failures
    // are logged.
    EXPECT_FALSE(log.contains("not-the-password"));
}

// A container with a stored password that the device lists as attached to another connected
// host only: this host never tries to attach it.
class ElsewhereStatusDelegate : public UnlockingStatusDelegate {
protected:
    // Adds a second host that is connected to the same device, and a container attached to that
    // host alone. The container has a valid password, so only its attachment can be the reason for
    // leaving it out.
    nlohmann::json testScenario() const override
    {
        nlohmann::json s = UnlockingStatusDelegate::testScenario();
        s["hosts"].push_back({{"hostid", "HOST-B"}, {"hostname", "Bravo"}});
        nlohmann::json& dorvex = s["devices"][0];
        dorvex["connections"].push_back({{"host", "HOST-B"}, {"port", 3}});
        dorvex["namespaces"].push_back({{"name", "Away"}, {"size", 1000000000000}, {"lbaf", 0}, {"pwd", 1},
                                        {"password", kAwayPassword}, {"attached", nlohmann::json::array({"HOST-B"})},
                                        {"volumes", nlohmann::json::array({{{"name", "Away"}}})}});
        return s;
    }
    static constexpr const char* kAwayPassword = "Aw4y-pass";
};

TEST_F(ElsewhereStatusDelegate, AContainerAttachedOnlyToAnotherHostIsNotTried)
{
    const nlohmann::json away = container("Away");
    ASSERT_TRUE(away.is_object());
    const std::string nguid = away["nguid"];
    // Stored so that an attempt would succeed if one were made; the container is not skipped for
    // want of a password.
    store(nguid, KeychainItem::password, kAwayPassword);
    store(nguids["Ledger"], KeychainItem::password, kLedgerPassword);
    platform::oslog::ScopedCapture log;
    launch();
    // The pass that unlocks this host's container has looked at every container.
    ASSERT_TRUE(waitUntil([&] { return attachedHere("Ledger"); }));
    settle();
    refreshChange();
    EXPECT_FALSE(log.contains(nguid)) << "no attempt, not even a log line";
    // The device's own log is searched as well, in case an authentication was sent without a line
    // being written.
    for (const auto& r : harness->requests().all())
        EXPECT_FALSE(r.fguid == kDorvex && r.nsid == away["nsid"].get<uint32_t>() && r.selector == 5);
    EXPECT_EQ(container("Away")["attached"], nlohmann::json::array({"HOST-B"}));
    (void)KeychainPersistence::removeFromKeychain(nguid, KeychainItem::password);
}

TEST_F(UnlockingStatusDelegate, OneAttemptPerContainerWhileItsAnswerIsOut)
{
    store(nguids["Ledger"], KeychainItem::password, kLedgerPassword);
    // The device holds its answers to authentications.
    ASSERT_FALSE(harness->control({{"op", "inject"}, {"type", "hold"}, {"device", kDorvex}, {"selector", 5}}).contains("error"));
    launch();
    // Attempts are tracked under the device's and the container's identifiers joined by a slash.
    // The key stays in the set while the answer is held, and that is what keeps further changes
    // from starting another.
    ASSERT_TRUE(waitUntil([&] { return delegate->attachesInFlight().count(std::string(kDorvex) + "/" + nguids["Ledger"]); }));
    // Two changes are handed to the delegate directly while the first answer is still out. Both
    // find the container locked, and neither may send a second authentication.
    delegate->devicesChanged(DriverChange::refresh);
    delegate->devicesChanged(DriverChange::onDemond);
    EXPECT_EQ(auths("Ledger").size(), 1u);
    // The hold covers authentications for the whole device, so those of the passkey containers may
    // be held too; hence at least one and not exactly one.
    ASSERT_TRUE(waitUntil([&] { return harness->control({{"op", "release"}}).value("released", 0) >= 1; }));
    settle();
    EXPECT_TRUE(waitUntil([&] { return attachedHere("Ledger"); }));
    EXPECT_EQ(auths("Ledger").size(), 1u);
}

TEST_F(StatusDelegate, ANewDeviceOpensTheDesktopApplicationOnlyWhenThePreferenceSaysSo)
{
    struct Case {
        const char* name;
        std::optional<bool> launchWhenConnected;
        size_t launches;
    };
    // Only an explicit true opens the application. An unset preference counts as off here, unlike
    // the menu bar preference at launch.
    const Case cases[] = {{"set", true, 1}, {"off", false, 0}, {"unset", std::nullopt, 0}};
    const auto known = [&](const std::string& fguid) {
        const auto& snapshot = delegate->deviceSnapshot();
        return std::find(snapshot.begin(), snapshot.end(), fguid) != snapshot.end();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Preferences::quivenLaunchWhenConnected().setWrappedValue(c.launchWhenConnected);
        launch();
        // The device was there at launch and so is not new. It has to leave, and the delegate has
        // to have noticed, before its return counts as a connection.
        plug(kTessuk, false);
        ASSERT_TRUE(waitUntil([&] { return !known(kTessuk); }));
        drainMain();
        // Cleared after the drain, so that only launches caused by plugging the device in again
        // are counted.
        launches.clear();
        plug(kTessuk, true);
        ASSERT_TRUE(waitUntil([&] { return known(kTessuk); }));
        // Two of the cases expect no launch, and that can be told only once the handling of the
        // new device has finished.
        drainMain();
        EXPECT_EQ(launches.size(), c.launches);
        if (c.launches) {
            // The application is opened plainly, not on the new device: neither a device nor a tab
            // is left for it.
            EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), std::nullopt);
            EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), std::nullopt);
        }
        // The loop ends its delegates itself, so it keeps the order TearDown keeps: the refresh
        // first, then terminate().
        ASSERT_TRUE(waitUntil([&] { return !delegate->refreshing(); }));
        delegate->terminate();
        delegate.reset();
    }
    Preferences::quivenLaunchWhenConnected().setWrappedValue(std::nullopt);
}

// The Tessuk runs its recovery firmware; the Dorvex is not plugged in.
class RecoveryStatusDelegate : public StatusDelegate {
protected:
    // Leaves the Tessuk as the only device plugged in, running from slot 0, so that every launch
    // and every faulted entry in the test can come only from it.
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
    // The set-up registers the devices named here and waits for their faults to go. It must not
    // count on the Dorvex, which is not plugged in.
    std::vector<std::string> attachedAtStart() const override { return {kTessuk}; }
    void TearDown() override
    {
        StatusDelegate::TearDown();
        Preferences::quivenLaunchWhenConnected().setWrappedValue(std::nullopt);
    }
};

TEST_F(RecoveryStatusDelegate, ADeviceOnItsRecoveryFirmwareOpensTheDesktopApplicationOnItOnce)
{
    // Turned off so that the launch below cannot come from the preference for newly connected
    // devices; recovery firmware opens the application regardless.
    Preferences::quivenLaunchWhenConnected().setWrappedValue(false);
    launch();
    ASSERT_TRUE(waitUntil([&] { return launches.size() == 1; }));
    // The application is sent to the device but to no tab, which sets this opening apart from
    // those of the menu entries and of a plainly connected device.
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), std::optional<std::string>(kTessuk));
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), std::nullopt);
    EXPECT_EQ(delegate->faultedSnapshot(), std::vector<std::string>{kTessuk});
    EXPECT_TRUE(delegate->model().faultBadge());
    EXPECT_EQ(delegate->statusBarItem().imageName(), "qv_menu-alert");
    // Still on its recovery firmware at the next change: nothing opens again.
    menuRefreshed();
    // The device is still listed as faulted after the second change, so it is the remembered
    // opening that holds back another launch and not an end of the fault.
    EXPECT_EQ(launches.size(), 1u);
    EXPECT_EQ(delegate->faultedSnapshot(), std::vector<std::string>{kTessuk});
}

// A project's container made as the provisioning tests make it: an administrator of an
// organisation of the test's own signed in, the Dorvex provisioned, the project created and
// unlocked on it (which stores the user's Kelvora), and a passkey container of the project,
// formatted and mounted here.
class PasskeyStatusDelegate : public StatusDelegate {
protected:
    // Set in the constructor because gtest runs it before SetUp, so the base set-up already finds
    // the flag.
    PasskeyStatusDelegate() { simToolSocket = true; }
    static void SetUpTestSuite()
    {
        StatusDelegate::SetUpTestSuite();
#ifdef QUIVEN_SIM_TOOL
        ::setenv("QUIVEN_DISK_TOOL", QUIVEN_SIM_TOOL, 1);
#endif
    }
    void SetUp() override
    {
        StatusDelegate::SetUp();
        if (HasFatalFailure())
            return;
        // The original bundle is kept for TearDown, and the team prefix goes into a copy. It is
        // installed before the steps below store anything in the keychain.
        bundle = platform::bundle::main();
        platform::bundle::BundleInfo withTeam = bundle;
        withTeam.info["TeamIDPrefix"] = "T3AMID.";
        platform::bundle::installMain(withTeam);

        // The mock keeps its users from test to test. A counter in the address and a fresh
        // organisation identifier keep the tests from meeting each other's accounts and projects.
        static int serial = 0;
        orgId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        email = "passkey" + std::to_string(++serial) + "@status.test";
        const nlohmann::json user =
            mock().control({{"op", "user.add"}, {"email", email}, {"password", kPassword}, {"org", orgId}, {"admin", true}});
        ASSERT_FALSE(user.contains("error")) << user.dump();
        ASSERT_TRUE(run(manager->signIn(email, kPassword)).has_value());
        auto project = run(manager->api().client().createProject(orgId, CreateProjectRequestDTO{"Survey", "", {}, 0, {}}));
        ASSERT_TRUE(project);
        projectId = project->projectId;
        provisioning = ProvisioningService::create(client, manager);
        // The order is fixed by what each step builds on: a project can be created only on a
        // provisioned device, and unlocked only once it is there. The container comes last because
        // it belongs to the project.
        ASSERT_TRUE(run(provisioning->provisionDevice(kDorvex)));
        ASSERT_TRUE(run(provisioning->createProjectOnDevice(kDorvex, projectId, orgId)));
        ASSERT_TRUE(run(provisioning->unlockProjectOnDevice(kDorvex, projectId, false)));
        // 1 << 30 bytes is 1 GiB. The container is tied to the project through its identifier, so
        // it gets no password of its own.
        auto disk = run(client->createContainerOnDevice(kDorvex, {.capacity = 1ull << 30,
                                                                      .flbas = 0,
                                                                      .blksize = 4096,
                                                                      .state = quiven::StoragePasswordState::passkey,
                                                                      .name = "Team",
                                                                      .type = "apfsi",
                                                                      .projid = projectId}));
        // Two levels are checked: the call has to have succeeded, and it has to have returned a
        // disk. The message tells which one failed.
        ASSERT_TRUE(disk && *disk) << (disk ? "no disk" : disk.error().localizedDescription());
        const auto guid = client->getContainerGUID(**disk);
        ASSERT_TRUE(guid);
        nguid = *guid;
        ASSERT_TRUE(run(client->formatContainerOnDevice(kDorvex, "Team", **disk, "apfsi")));
        // Formatting can end before the volume is mounted here. The tests take the container away
        // and wait for it to return, so it has to be fully there first.
        ASSERT_TRUE(waitUntil([&] { return mounted(); }));
    }
    void TearDown() override
    {
        // The provisioning service was made with the driver client, so it is let go before the
        // base TearDown takes the client down.
        provisioning.reset();
        StatusDelegate::TearDown();
        platform::bundle::installMain(bundle);
    }
    // Being ejectable is taken as the sign that the container is mounted on this host, which asks
    // for more than its being attached.
    bool mounted() const { return client->isContainerEjectable(kDorvex, nguid); }
    // Reads the lock from the device itself. Anything but exactly one project on the Dorvex is
    // reported as a failure, so that the false returned then is not mistaken for an unlocked
    // project.
    bool projectLocked() const
    {
        // The device holds this one project.
        const nlohmann::json state = harness->control({{"op", "state"}});
        for (const auto& d : state["devices"])
            if (d["fguid"] == kDorvex && d["projects"].size() == 1)
                return d["projects"][0]["locked"].get<bool>();
        ADD_FAILURE() << "the Dorvex holds no single project";
        return false;
    }
    size_t unlocks() const
    {
        size_t n = 0;
        for (const auto& r : harness->requests().all())
            n += r.opcode == 0x81 && r.cdw[0] == 0xF0000002u;
        return n;
    }
    void powerCycle()
    {
        ASSERT_FALSE(harness->control({{"op", "power.cycle"}, {"device", kDorvex}}).contains("error"));
        // Waits until the client has noticed the loss. Otherwise a wait for mounted() straight
        // afterwards could be met by the state from before the power cycle.
        ASSERT_TRUE(waitUntil([&] { return !client->isContainerAttached(kDorvex, nguid); }));
    }

    platform::bundle::BundleInfo bundle;
    std::shared_ptr<ProvisioningService> provisioning;
    std::string orgId, email, projectId, nguid;
};

TEST_F(PasskeyStatusDelegate, APowerCycledPasskeyContainerIsUnlockedWithTheProjectPasskeyAndMounts)
{
    platform::oslog::ScopedCapture log;
    launch();
    // Cleared after the set-up and the launch and before the power cycle, so that the single
    // unlock counted below is the one the agent made on its own.
    harness->requests().clear();
    powerCycle();
    EXPECT_TRUE(waitUntil([&] { return mounted(); })) << "unlocked, attached and mounted without the desktop application";
    EXPECT_FALSE(projectLocked());
    EXPECT_EQ(unlocks(), 1u);
    EXPECT_TRUE(log.contains("tryAttachContainer: passkey " + std::string(kDorvex) + " " + nguid));
    // No signature, key or token in the log: a raw r || s in base64url is 86 characters.
    std::string all;
    for (const auto& record : log.records())
        all += record.message + "\n";
    // Six bits to a character make 86 characters 516 bits, just enough for a 64-byte signature, so
    // the search finds any unbroken run of that length or longer. Records are joined with line
    // breaks so that two short ones cannot form such a run together.
    EXPECT_FALSE(std::regex_search(all, std::regex("[A-Za-z0-9_-]{86}")));
    // The user's stored secret is loaded so that its exact text can be looked for, which the
    // pattern alone would miss if it were shorter.
    const auto stored = Kelvora::load(manager->currentAccount()->userId(), projectId, KeychainMode::app);
    ASSERT_TRUE(stored);
    EXPECT_EQ(all.find(stored->kelvoraDTO.kelvora), std::string::npos);
}

TEST_F(PasskeyStatusDelegate, SignedOutThePasskeyIsNotAvailableAndTheLockedProjectKeepsItsContainer)
{
    // Signed out after the set-up, which needed the account. The stored secret is not removed by
    // the test, but without a current user the agent has no passkey to use.
    manager->signOut();
    platform::oslog::ScopedCapture log;
    launch();
    harness->requests().clear();
    powerCycle();
    ASSERT_TRUE(waitUntil([&] { return log.contains("tryAttachContainer: passkey for " + nguid + " not available"); }));
    // The attempt has to be over before the count of unlocks and the state of the project are
    // read, or an unlock still under way would go unnoticed.
    ASSERT_TRUE(waitUntil([&] { return delegate->attachesInFlight().empty(); }));
    EXPECT_EQ(unlocks(), 0u);
    // The power cycle has locked the project again. Without a passkey it stays so, and the
    // container is left unmounted instead of being opened some other way.
    EXPECT_TRUE(projectLocked());
    EXPECT_FALSE(mounted());
}

}  // namespace quiven
