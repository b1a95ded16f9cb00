// The application delegate launched in process: the launch sequence and its early ends, the quit
// rules, the notification answer, the clean-up of old logs and the order in which the shared
// services come into being.
#include "AppDelegateFixture.h"

#include "foundation/logs/AppFolders.h"
#include "foundation/preferences/AppGroupDefaults.h"
#include "platform/usernotifications/NotificationCenter.h"
#include "ui/handoff/HandoffSessionsWindowController.h"
#include "handoff/HandoffManager.h"
#include "handoff/HandoffSessionsViewModel.h"
#include "ui/kit/SheetWindow.h"

#include <QtWidgets/QApplication>

#include <chrono>
#include <thread>

namespace shell_test {

namespace {

namespace sm = platform::servicemanagement;
namespace un = platform::usernotifications;
using quiven::shell::AppDelegate;

// Runs the real application delegate inside the test process and checks what a launch or a quit
// leaves behind: log lines, stored preferences, alerts, windows, service entries and beeps. SetUp
// builds `app` without launching it, so a test can first arrange preferences, environment and
// launch options and then call launch(). Many effects arrive later, so tests poll for them with
// waitUntil before checking. Preferences, the config folder, the sound player and the termination
// manager live outside the delegate; a test that swaps in a second delegate therefore carries that
// state over unless it clears it.
class Delegate : public AppDelegateFixture {};

TEST_F(Delegate, ResetDefaultsWipesTheSuiteAndEndsBeforeAnyWindow)
{
    // Both preferences get a value first, so finding them empty after the launch proves the wipe
    // and not merely that nothing was ever stored.
    quiven::Preferences::quivenLaunchTab().setWrappedValue(std::string("status"));
    quiven::Preferences::quivenLoginItemHasMigrated().setWrappedValue(true);
    platform::oslog::ScopedCapture capture;
    // Set on the delegate itself: SetUp has already copied the fixture's `options` into it, so
    // changing those now would have no effect.
    app->launchOptions.quivenLaunchResetDefaults = true;
    launch();
    EXPECT_TRUE(app->hasTerminated());
    EXPECT_EQ(count(capture, "UserDefaults preferences have been reset"), 1);
    EXPECT_FALSE(quiven::Preferences::quivenLaunchTab().wrappedValue());
    EXPECT_FALSE(quiven::Preferences::quivenLoginItemHasMigrated().wrappedValue());
    EXPECT_FALSE(app->mainWC);
    EXPECT_FALSE(app->hasLaunched());
    EXPECT_EQ(count(capture, "started app"), 0);
    // The factories note their names in `made` when they run, so an empty list shows that the
    // launch ended before resolving any of the four shared services.
    EXPECT_TRUE(made.empty());
}

TEST_F(Delegate, FirstLaunchRegistersOnceAndTheNextSkipsIt)
{
    {
        // The inner block ends this capture before the second launch, so the counts taken there
        // start from zero.
        platform::oslog::ScopedCapture capture;
        launch();
        EXPECT_FALSE(app->hasTerminated());
        EXPECT_TRUE(app->hasLaunched());
        EXPECT_EQ(count(capture, "started app com.quiven.app.quivenApp 2.4.1 311"), 1);
        EXPECT_EQ(count(capture, "Registered LoginItem with success. Status is 1"), 1);
        EXPECT_EQ(count(capture, "Registered VorcastService LaunchAgent with success. Status is 1"), 1);
        EXPECT_EQ(count(capture, "LoginItem and LaunchAgent are enabled"), 1);
        EXPECT_TRUE(alerts->shown.empty());
        EXPECT_EQ(quiven::Preferences::quivenLoginItemHasMigrated().wrappedValue(), std::optional<bool>(true));
        // An optional holding an empty list is not the same as an empty optional: the launch must
        // have stored a value here, even though that value names no device.
        EXPECT_EQ(quiven::Preferences::quivenHideFaultsForDevices().wrappedValue(), std::optional<quiven::Preferences::Strings>(
                                                                                        quiven::Preferences::Strings{}));
        EXPECT_EQ(platform::defaults::Defaults::standard().object("NSFullScreenMenuItemEverywhere"),
                  std::optional<platform::defaults::Value>(platform::defaults::Value(false)));
        ASSERT_TRUE(app->mainWC);
        EXPECT_TRUE(app->mainWC->window()->isVisible());
        EXPECT_TRUE(app->handoffSessionsWindowController);
        EXPECT_TRUE(app->handoffSessionsWindowController->viewModel()->sessions().empty());
        // The window controller and the delegate must share one view model; with two, sessions
        // reported to the delegate's model would never reach the window.
        EXPECT_EQ(app->handoffSessionsWindowController->viewModel(), app->handoffSessionsViewModel);
        EXPECT_EQ(app->container->resolve<quiven::OnboardingManager>()->delegate(), app.get());
        // Nobody is signed in: the sign-in flow is shown over the main window.
        ASSERT_TRUE(waitUntil([&] { return !onboarding->shown.empty(); }));
        EXPECT_TRUE(onboarding->shown.front().asSheet);
    }
    // The first delegate is destroyed before its successor is built; plain assignment would
    // construct the new one while the old still lived. The preferences and the config folder stay
    // as the first launch left them, which is what lets the second launch skip registration.
    app.reset();
    app = makeDelegate();
    platform::oslog::ScopedCapture capture;
    launch();
    // The search is case-sensitive, so "Registered LoginItem" does not match a line starting
    // "Unregistered LoginItem". The two can be counted separately.
    EXPECT_EQ(count(capture, "Registered LoginItem"), 0);
    EXPECT_EQ(count(capture, "LoginItem and LaunchAgent are enabled"), 1);
}

// The services come into being when the main window is built, in this order.
TEST_F(Delegate, SharedServicesInTheirOrder)
{
    // Building the delegate and registering the factories resolves nothing; the services are made
    // on demand.
    EXPECT_TRUE(made.empty());
    launch();
    // Each factory resolves its dependencies before adding its own name, so the list is in order
    // of completion. Comparing the whole vector also catches a factory that ran twice, which would
    // mean two instances of a shared service.
    EXPECT_EQ(made, (std::vector<std::string>{"UserAccountManager", "DriverClient", "ProvisioningService", "OnboardingManager"}));
    EXPECT_EQ(app->mainViewController()->dataSource, client);
}

// The registry's own driver client (not the fixture's) carries the registration service: a device's
// status is read from the cloud rather than failing as if the driver were gone.
TEST_F(Delegate, TheRegistrysDriverClientReadsRegistrationStatuses)
{
    // A delegate made directly, not through makeDelegate(), keeps the registry's own factories.
    // The fixture's delegate goes first so that the two do not exist side by side.
    app.reset();
    auto own = std::make_unique<AppDelegate>();
    std::shared_ptr<quiven::DriverClient> dc = own->container->resolve<quiven::DriverClient>();
    ASSERT_TRUE(dc);
    EXPECT_TRUE(dc->registrationService());
    ASSERT_TRUE(waitUntil([&] { return !dc->connectedDevices().empty(); }));
    const std::string fguid = dc->connectedDevices().front();
    const quiven::RemoteRegistrationStatusResult status = run(dc->refreshRegistrationStatus(fguid));
    EXPECT_TRUE(status.isAnswered()) << (status.error() ? status.error()->localizedDescription() : std::string());
    // The queue is fetched while the client still exists, since it is reached through it. Once
    // client and delegate are released, the empty block waits its turn on that queue before the
    // test returns.
    platform::dispatch::Queue queue = dc->notificationQueue();
    dc.reset();
    own.reset();
    queue.sync([] {});
}

// Runs through the states that may or may not block a quit, then follows a refused and an accepted
// request to the end. A log capture and the update window refuse; onboarding, the recovery window
// and a modal sheet do not.
TEST_F(Delegate, QuitRules)
{
    launch();
    struct Case {
        const char* name;
        std::function<void()> set;
        bool quits;
    };
    // Declared outside the table because the sheet has to outlive the `set` call that creates it:
    // it must still be showing when the delegate is asked.
    std::unique_ptr<quiven::SheetWindow> sheet;
    const std::vector<Case> cases = {
        {"during a log capture", [] { quiven::AppTerminationManager::shared().setCanTerminate(false); }, false},
        {"with the update window", [&] { app->updateWindowOpen = true; }, false},
        {"with onboarding", [&] { app->deviceSetupWindowOpen = true; }, true},
        {"with the recovery window", [&] { app->dfuWindowOpen = true; }, true},
        {"with a modal sheet", [&] {
             sheet = std::make_unique<quiven::SheetWindow>(app->mainWC->window());
             sheet->setWindowModality(Qt::WindowModal);
             sheet->show();
         }, true},
        {"with nothing open", [] {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a clear state. The first one, for instance, turns off
        // canTerminate on a shared manager, and without this line all later cases would be refused
        // too.
        quiven::AppTerminationManager::shared().setCanTerminate(true);
        app->updateWindowOpen = app->deviceSetupWindowOpen = app->dfuWindowOpen = false;
        sheet.reset();
        c.set();
        // The recorder keeps a running total over the cases, so the difference is checked: one
        // beep for a refusal, none for a consent.
        const int before = beeps->beeps();
        // This asks for the answer without quitting. Four of the six cases reply terminateNow, yet
        // the delegate has still not terminated when requestQuit() is tried below.
        EXPECT_EQ(app->applicationShouldTerminate(),
                  c.quits ? AppDelegate::TerminateReply::terminateNow : AppDelegate::TerminateReply::terminateCancel);
        EXPECT_EQ(beeps->beeps() - before, c.quits ? 0 : 1);
    }
    sheet.reset();
    // A refused request is forgotten; once the capture has ended the next one quits.
    quiven::AppTerminationManager::shared().setCanTerminate(false);
    // With the window flags cleared, the capture is the one remaining reason for the refusal that
    // follows.
    app->updateWindowOpen = app->deviceSetupWindowOpen = app->dfuWindowOpen = false;
    app->requestQuit();
    EXPECT_FALSE(app->hasTerminated());
    quiven::AppTerminationManager::shared().setCanTerminate(true);
    app->requestQuit();
    EXPECT_TRUE(app->hasTerminated());
    // Termination stops the clean-up timer.
    EXPECT_FALSE(app->cleanLogsTimer);
}

TEST_F(Delegate, PlatformQuitPassesTheDelegate)
{
    launch();
    // The platform's quit (the session ending, QCoreApplication::quit() in a running loop).
    auto platformQuit = [] {
        QEvent quit(QEvent::Quit);
        // sendEvent() delivers before it returns and does not take ownership, so the event can
        // live on the stack and the result can be checked on the next line.
        QCoreApplication::sendEvent(qApp, &quit);
    };
    app->updateWindowOpen = true;
    platformQuit();
    EXPECT_FALSE(app->hasTerminated());
    // An absolute count works here because SetUp installs a fresh recorder for each test.
    EXPECT_EQ(beeps->beeps(), 1);
    app->updateWindowOpen = false;
    platformQuit();
    EXPECT_TRUE(app->hasTerminated());
}

TEST_F(Delegate, QuitItemPassesTheDelegate)
{
    launch();
    // The item is found by its object name, so renaming it in the menu breaks this test even if
    // quitting still works.
    QAction* quit = app->mainMenu()->findChild<QAction*>("quitMenuItem");
    ASSERT_TRUE(quit);
    quiven::AppTerminationManager::shared().setCanTerminate(false);
    quit->trigger();
    EXPECT_FALSE(app->hasTerminated());
    EXPECT_EQ(beeps->beeps(), 1);
    quiven::AppTerminationManager::shared().setCanTerminate(true);
    quit->trigger();
    EXPECT_TRUE(app->hasTerminated());
}

TEST_F(Delegate, ClosingTheLastWindowQuits)
{
    launch();
    ASSERT_TRUE(waitUntil([&] { return !onboarding->shown.empty(); }));
    // The close comes after the sign-in flow has been shown, so that flow cannot turn up in the
    // middle of the shutdown. Termination may follow the close with a delay, hence the wait.
    app->mainWC->window()->close();
    EXPECT_TRUE(waitUntil([&] { return app->hasTerminated(); }));
}

TEST_F(Delegate, ANotificationWhileActiveShowsWithoutSound)
{
    launch();
    // Permission is granted: the delegate becomes the centre's.
    ASSERT_TRUE(waitUntil([&] { return un::NotificationCenter::current().delegate() == app.get(); }));
    std::optional<un::PresentationOptions> answer;
    // The delegate is asked directly first, which fixes its exact answer: banner, list and badge,
    // with no sound flag. The second half sends a real request through the centre.
    app->willPresent(un::NotificationCenter::current(), {}, [&](un::PresentationOptions o) { answer = o; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, un::presentationBanner | un::presentationList | un::presentationBadge);

    un::NotificationCenter& centre = un::NotificationCenter::current();
    centre.setApplicationActivity([] { return true; });
    // The centre is shared by the process, so notifications left from earlier are cleared;
    // otherwise front() below could be a different one.
    centre.removeAllDeliveredNotifications();
    un::NotificationRequest request;
    request.identifier = "delegate-test";
    request.content.title = "Update available";
    request.content.badge = 3;
    // The request does ask for a sound, so the silence has to come from the delegate's answer and
    // not from the content.
    request.content.sound = un::NotificationSound::defaultSound();
    centre.add(request);
    std::vector<un::Notification> delivered;
    // Delivery takes time, so the list is asked for again until it holds something. The inner wait
    // lets each query answer before the next, as the callback writes to a local of this lambda.
    ASSERT_TRUE(waitUntil([&] {
        bool done = false;
        centre.getDeliveredNotifications([&](std::vector<un::Notification> list) {
            delivered = std::move(list);
            done = true;
        });
        waitUntil([&] { return done; });
        return !delivered.empty();
    }));
    EXPECT_EQ(delivered.front().request.identifier, "delegate-test");
    EXPECT_EQ(centre.badgeCount(), 3);
    centre.removeAllDeliveredNotifications();
    // The badge also belongs to the shared centre and would otherwise stay at 3 for later tests.
    centre.setBadgeCount(0);
}

TEST_F(Delegate, RefusedPermissionLeavesTheCentreWithoutDelegate)
{
    ::setenv("QUIVEN_NOTIFICATIONS_ALLOWED", "0", 1);
    launch();
    // The centre answers in order: once a later request has its answer, the launch's has too.
    bool answered = false;
    un::NotificationCenter::current().getNotificationSettings([&](un::NotificationSettings) { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    // Work the launch's answer may have posted to the main thread gets its turn here; checking
    // earlier could miss a delegate that was about to be set.
    settleMain();
    EXPECT_EQ(un::NotificationCenter::current().delegate(), nullptr);
    ::unsetenv("QUIVEN_NOTIFICATIONS_ALLOWED");
}

TEST_F(Delegate, OldSavedLogsGoAtLaunch)
{
    namespace fs = std::filesystem;
    const auto logs = quiven::logsDirectory();
    ASSERT_TRUE(logs);
    const fs::path old = fs::path(*logs) / "old-capture.zip";
    const fs::path recent = fs::path(*logs) / "recent-capture.zip";
    std::ofstream(old) << "x";
    std::ofstream(recent) << "y";
    // The file is dated 192 hours, or eight days, back, while the other keeps the present time.
    // The test thus places the age limit somewhere between the two without fixing its exact value.
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(24 * 8));
    launch();
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(old); }));
    // Checked after the old file has gone, when the clean-up is known to have worked in this
    // folder.
    EXPECT_TRUE(fs::exists(recent));
    fs::remove(recent);
}

// The launch with the user's background items off, the two launch options and a fresh start.
TEST_F(Delegate, LoginItemRegistration)
{
    namespace fs = std::filesystem;
    const sm::AppService loginItem = sm::AppService::loginItem("com.quiven.app.login");
    const sm::AppService agent = sm::AppService::agent("com.quiven.VorcastService.agent.plist");
    const std::string disabledInfo =
        "Open the autostart folder and enable quiven Status there (and the VorcastService user service, if you masked it), "
        "or reinstall quiven if one of them is missing, then relaunch the app. quiven uses Login Items to automatically "
        "attach password protected containers, check for software updates, and monitor device health.";
    struct Case {
        const char* name;
        std::optional<bool> migrated;
        bool userDisabled;
        bool disableOption;
        bool migrationOption;
        // Counts attempts, not successes: 1 when a single step registers, 2 when the migration and
        // the later check both do.
        int registrations;  // of each service
        bool alert;
        bool ends;
        std::optional<bool> migratedAfter;
        sm::Status statusAfter;
    };
    // For "background items off" the migration registers once, finds the login item still off and
    // stores false; the check then registers again, giving 2. With the migration already done, the
    // check alone runs, giving 1, and the stored true turns to false. In "fresh" the migration
    // succeeds and the check finds nothing left to do. "disableLoginItem" registers first and
    // unregisters last, so it ends as notRegistered.
    const std::vector<Case> cases = {
        {"fresh", std::nullopt, false, false, false, 1, false, false, true, sm::Status::enabled},
        {"background items off", std::nullopt, true, false, false, 2, true, false, false, sm::Status::requiresApproval},
        {"background items off, migrated before", true, true, false, false, 1, true, false, false, sm::Status::requiresApproval},
        {"disableLoginItem", std::nullopt, false, true, false, 1, false, true, true, sm::Status::notRegistered},
        {"quivenLaunchLoginItemMigration", true, false, false, true, 1, false, true, true, sm::Status::enabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.reset();
        // Deleting the config folder removes the entries of the case before, so each case begins
        // with neither service registered.
        fs::remove_all(home / "config");
        alerts->shown.clear();
        opened.clear();
        quiven::Preferences::quivenLoginItemHasMigrated().setWrappedValue(c.migrated);
        if (c.userDisabled) {
            fs::create_directories(home / "config/autostart");
            // An autostart entry with Hidden=true is one the user has switched off. It is written
            // before the launch, and registration must respect it: the status stays
            // requiresApproval.
            std::ofstream(loginItem.entryPath()) << "[Desktop Entry]\nType=Application\nHidden=true\n";
        }
        app = makeDelegate();
        // The options are set after makeDelegate(), which overwrites launchOptions with the
        // fixture's.
        app->launchOptions.quivenLaunchDisableLoginItem = c.disableOption;
        app->launchOptions.quivenLaunchLoginItemMigration = c.migrationOption;
        platform::oslog::ScopedCapture capture;
        launch();
        EXPECT_EQ(count(capture, "Unregistered LoginItem before re-register"), c.registrations);
        EXPECT_EQ(count(capture, "Unregistered LaunchAgent before re-register"), c.registrations);
        // The status number is left off because it varies: 1 normally, 2 when the user has
        // switched the item off. Registration is logged as a success in both cases. The agent's
        // line below can name 1 throughout.
        EXPECT_EQ(count(capture, "Registered LoginItem with success. Status is "), c.registrations);
        EXPECT_EQ(count(capture, "Registered VorcastService LaunchAgent with success. Status is 1"), c.registrations);
        EXPECT_EQ(app->hasTerminated(), c.ends);
        EXPECT_EQ(quiven::Preferences::quivenLoginItemHasMigrated().wrappedValue(), c.migratedAfter);
        EXPECT_EQ(loginItem.status(), c.statusAfter);
        if (c.disableOption) {
            EXPECT_EQ(count(capture, "Unregistered LoginItem with success"), 1);
            EXPECT_EQ(count(capture, "Unregistered LaunchAgent with success"), 1);
            EXPECT_EQ(agent.status(), sm::Status::notRegistered);
        }
        if (c.ends) {
            EXPECT_FALSE(app->mainWC);
            // "are enabled" is not part of "are not enabled", so this rules out just the success
            // line.
            EXPECT_EQ(count(capture, "are enabled"), 0);
        }
        ASSERT_EQ(alerts->shown.size(), c.alert ? 1u : 0u);
        if (c.alert) {
            // One disabled service is enough for the alert: here the agent is enabled with status
            // 1 and the login item alone has status 2.
            EXPECT_EQ(count(capture, "LoginItem (status=2) and LaunchAgent (status=1) are not enabled"), 1);
            const quiven::Alert& alert = alerts->shown.front();
            EXPECT_EQ(alert.style, quiven::AlertStyle::informational);
            EXPECT_EQ(alert.messageText, "Login Items are disabled.");
            EXPECT_EQ(alert.informativeText, disabledInfo);
            ASSERT_EQ(alert.buttons.size(), 2u);
            EXPECT_EQ(alert.buttons[0].title, "Open Autostart Folder");
            EXPECT_EQ(alert.buttons[1].title, "Cancel");
            // The first button (the presenter's answer) opens the settings page.
            EXPECT_EQ(opened, (std::vector<std::string>{"file://" + (home / "config/autostart").string()}));
            EXPECT_TRUE(fs::is_directory(home / "config/autostart")) << "the page opened is there";
            // The launch goes on after the alert.
            EXPECT_TRUE(app->mainWC);
        } else if (!c.ends) {
            EXPECT_EQ(count(capture, "LoginItem and LaunchAgent are enabled"), 1);
        }
    }
}

// A home the entries cannot be written to (read-only, full): the alert says which file and why,
// and suggests no reinstall, which would not help.
TEST_F(Delegate, AnEntryThatCannotBeWrittenIsToldWithItsReason)
{
    namespace fs = std::filesystem;
    app.reset();
    fs::remove_all(home / "config");
    // Read-only, and (as a test run by root writes anyway) the folders' places taken by files.
    fs::create_directories(home / "config");
    std::ofstream(home / "config/autostart") << "";
    std::ofstream(home / "config/systemd") << "";
    // The permissions are narrowed last, since the two blocking files could not be created in a
    // read-only folder.
    fs::permissions(home / "config", fs::perms::owner_read | fs::perms::owner_exec);
    alerts->shown.clear();
    quiven::Preferences::quivenLoginItemHasMigrated().setWrappedValue(std::nullopt);
    app = makeDelegate();
    platform::oslog::ScopedCapture capture;
    launch();
    // Writing is allowed again before any assertion can return early; otherwise TearDown might be
    // unable to delete the folder.
    fs::permissions(home / "config", fs::perms::owner_all);
    fs::remove_all(home / "config");
    // The first launch's migration and the check after it try once each.
    EXPECT_EQ(count(capture, "Failed to migrate and register LoginItem: The service's entry could not be written or "
                             "removed. " + (home / "config/autostart").string() + ": "), 2);
    // Two failed attempts for the login item, and a failing agent besides, still lead to a single
    // alert, which names both paths.
    ASSERT_EQ(alerts->shown.size(), 1u);
    const quiven::Alert& alert = alerts->shown.front();
    EXPECT_EQ(alert.style, quiven::AlertStyle::warning);
    EXPECT_EQ(alert.messageText, "quiven Status and VorcastService could not be set to start at login.");
    EXPECT_NE(alert.informativeText.find((home / "config/autostart").string() + ": "), std::string::npos)
        << alert.informativeText;
    EXPECT_NE(alert.informativeText.find((home / "config/systemd").string()), std::string::npos) << alert.informativeText;
    EXPECT_NE(alert.informativeText.find("Make the folder writable, then relaunch the app."), std::string::npos);
    EXPECT_EQ(alert.informativeText.find("reinstall"), std::string::npos) << alert.informativeText;
    // Comparing with false also requires a stored value, because an empty optional is not equal to
    // false. The failed migration is recorded, not left open.
    EXPECT_EQ(quiven::Preferences::quivenLoginItemHasMigrated().wrappedValue(), false);
    EXPECT_TRUE(app->mainWC) << "the launch goes on";
}

// A service manager that does not answer holds the launch only as long as the bound, and the
// unregister counts as failed.
TEST_F(Delegate, UnregisterWaitIsBounded)
{
    ::setenv("QUIVEN_SERVICE_UNREGISTER_TIMEOUT", "soon", 1);
    // Text that is not a number falls back to the default of 10 seconds, the same as an unset
    // variable. The changing results also show that the variable is read at each call and not
    // cached.
    EXPECT_DOUBLE_EQ(quiven::shell::serviceUnregisterTimeout(), 10);
    ::unsetenv("QUIVEN_SERVICE_UNREGISTER_TIMEOUT");
    EXPECT_DOUBLE_EQ(quiven::shell::serviceUnregisterTimeout(), 10);
    ::setenv("QUIVEN_SERVICE_UNREGISTER_TIMEOUT", "0.2", 1);
    EXPECT_DOUBLE_EQ(quiven::shell::serviceUnregisterTimeout(), 0.2);
    // The agent's unregister ends with a reload by systemctl, which here takes a second.
    ASSERT_TRUE(sm::AppService::agent("com.quiven.VorcastService.agent.plist").registerService());
    // One second of sleep against a bound of 0.2 s makes the timeout certain. The agent was
    // registered beforehand with the quick stub, so there is something to unregister and the
    // preparation is not slowed.
    std::ofstream(home / "bin/slow-systemctl") << "#!/bin/sh\nsleep 1\n";
    std::filesystem::permissions(home / "bin/slow-systemctl", std::filesystem::perms::owner_all);
    ::setenv("QUIVEN_SYSTEMCTL", (home / "bin/slow-systemctl").c_str(), 1);
    platform::oslog::ScopedCapture capture;
    // A timed-out unregister is logged but does not stop the registration: the call still returns
    // true. The method is called directly, without a launch.
    EXPECT_TRUE(app->registerLaunchAgent());
    EXPECT_EQ(count(capture, "Failed to unregister LaunchAgent before re-register: no answer within 0.2 s"), 1);
    EXPECT_EQ(count(capture, "Registered VorcastService LaunchAgent with success. Status is 1"), 1);
}

// At launch the driver client gets the hand-over manager, which reports to the sessions list:
// studio's request opens the sessions window, and its end closes it.
TEST_F(Delegate, TheDriverClientHoldsTheManagerAndARequestOpensTheSessionsWindow)
{
    launch();
    ASSERT_TRUE(client->handoffManager());
    ASSERT_FALSE(harness->addScriptedHost(kDorvex, "H2", "studio", 2, "ignore").contains("error"));
    bool refreshed = false;
    client->refresh(kDorvex, false, false, [&](std::optional<quiven::LocalizedError>) { refreshed = true; });
    ASSERT_TRUE(waitUntil([&] { return refreshed; }));
    // A missing container would read as 0, so the next line stops the test before a hand-over is
    // started for something that does not exist.
    const uint32_t nsid = containerState(kDorvex, "Projects").value("nsid", 0u);
    ASSERT_NE(nsid, 0u);
    const auto& model = app->handoffSessionsViewModel;
    const nlohmann::json started = harness->startHandoff(kDorvex, "H2", platform::iokit::defaultHostId(), nsid, "pull");
    // The default of -1 makes a reply without a result count as a failure instead of passing for
    // 0.
    ASSERT_EQ(started.value("result", -1), 0) << started.dump();
    // The controller has no window until a request arrives, so a non-null pointer is the sign that
    // it opened. After the denial the pointer is null again and `window` must no longer be used.
    ASSERT_TRUE(waitUntil([&] { return app->handoffSessionsWindowController->window() != nullptr; }));
    QWidget* window = app->handoffSessionsWindowController->window();
    EXPECT_TRUE(window->isVisible());
    // A copy of the list, so the request's completion can still be called whatever the model does
    // with its own sessions meanwhile.
    const auto sessions = model->sessions();
    ASSERT_EQ(sessions.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<quiven::HandoffSession::Requested>(sessions[0].status));
    EXPECT_EQ(sessions[0].metadata.dstHostname, "studio");

    // Denied: the manager declines on the device, the session goes and the window with it.
    std::get<quiven::HandoffSession::Requested>(sessions[0].status).completion(quiven::HandoffRequestResponse::denied);
    ASSERT_TRUE(waitUntil([&] { return app->handoffSessionsWindowController->window() == nullptr; }));
    const std::string job = std::to_string(started.value("jobid", 0u));
    // The device's job and the session list are updated separately, so both are awaited. Checking
    // for "stat" first means it is not read before it has been written.
    ASSERT_TRUE(waitUntil([&] { return harness->jobs(kDorvex)[job].contains("stat") && model->sessions().empty(); }));
    EXPECT_EQ(harness->jobs(kDorvex)[job]["stat"], 21);
    // Lets remaining main-thread work run while the delegate and its view model still exist,
    // before TearDown destroys them.
    settleMain();
}

}  // namespace

}  // namespace shell_test
