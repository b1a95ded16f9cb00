// The status agent's delegate launched in this process against the in-process stand-in and the
// mock cloud (the registration tests' fixture), with a workspace that records what it opens,
// its update checks counted instead of run and a manual clock behind its timers: the fixture of
// the delegate's tests.
#pragma once

#include "FakeNotificationServer.h"
#include "RegistrationFixture.h"

#include "apps/status/LoginAppDelegate.h"
#include "driverclient/DriverClient.h"
#include "alert/Alert.h"
#include "alert/UserAlert.h"
#include "foundation/preferences/Preferences.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/TimeSource.h"
#include "platform/workspace/Workspace.h"
#include "support/AnsweringAlertPresenter.h"
#include "support/QtApplication.h"
#include "ui/kit/ActionMenuItem.h"

#include <gtest/gtest.h>

#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace quiven {

using quiven::status::LoginAppDelegate;

class StatusDelegate : public RegistrationFixture {
protected:
    static void SetUpTestSuite()
    {
        test::ensureKeptQtApplication<QApplication>();
        // Notifications go to a server name of this process's own, served only where a test
        // starts the fake server.
        qputenv("QUIVEN_NOTIFICATION_SERVICE", notification_test::serverName().toUtf8());
        RegistrationFixture::SetUpTestSuite();
    }
    void SetUp() override
    {
        RegistrationFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The devices count as registered by their customer, so that none is faulted (its
        // "register" fault visible) when the agent starts: a test that wants a faulted device
        // makes one.
        const std::vector<std::string> devices = attachedAtStart();
        for (const auto& fguid : devices) {
            const auto set = mock().control({{"op", "device.set"}, {"fguid", fguid}, {"customer_registration", 1700000000}});
            ASSERT_FALSE(set.contains("error")) << set.dump();
        }
        run(client->refreshRegistrationStatuses(devices));
        ASSERT_TRUE(waitUntil([&] {
            return std::none_of(devices.begin(), devices.end(), [&](const std::string& fguid) {
                return hasFault(fguid, "host.register_device");
            });
        }));
        for (const auto* key : {&Preferences::quivenLaunchTab(), &Preferences::quivenLaunchDevice()})
            key->setWrappedValue(std::nullopt);
        Preferences::quivenMenuBar().setWrappedValue(std::nullopt);
        Preferences::quivenUpdateAvailable().setWrappedValue(std::nullopt);
        Preferences::quivenUpdateCheckInterval().setWrappedValue(std::nullopt);
        Preferences::quivenLastUpdateCheck().setWrappedValue(std::nullopt);
        Preferences::quivenKeychainVersion().setWrappedValue(std::nullopt);
        Preferences::quivenLoginItemHasMigrated().setWrappedValue(std::nullopt);
        auto& workspace = platform::workspace::Workspace::shared();
        workspace.registerApplication("com.quiven.app.quivenApp", "/opt/quiven/quiven-utility");
        workspace.setLauncher([this](const std::string& executable) {
            launches.push_back(executable);
            return true;
        });
        presenter = std::make_shared<test::AnsweringAlertPresenter>();
        UserAlert::setPresenter(presenter);
        clock = std::make_shared<platform::dispatch::ManualTimeSource>();
    }
    void TearDown() override
    {
        if (delegate) {
            // The driver refresh an opening started ends before the driver client goes.
            EXPECT_TRUE(waitUntil([&] { return !delegate->refreshing(); }));
            delegate->terminate();
            delegate.reset();
        }
        cloudQuiet();
        QCoreApplication::processEvents();
        UserAlert::setPresenter(nullptr);
        auto& workspace = platform::workspace::Workspace::shared();
        workspace.setLauncher({});
        workspace.unregisterApplication("com.quiven.app.quivenApp");
        Preferences::quivenLoginItemHasMigrated().setWrappedValue(std::nullopt);
        Preferences::quivenMenuBar().setWrappedValue(std::nullopt);
        RegistrationFixture::TearDown();
    }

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
        emit delegate->statusBarMenu()->aboutToShow();
        QCoreApplication::processEvents();
    }
    void closeMenu() { emit delegate->statusBarMenu()->aboutToHide(); }
    // Until what was posted to the main queue so far has run.
    static void drainMain()
    {
        bool after = false;
        platform::dispatch::Queue::main().async([&] { after = true; });
        ASSERT_TRUE(waitUntil([&] { return after; }));
    }
    // The menu opened and closed, and the refresh of the devices it started handled.
    void menuRefreshed()
    {
        openMenu();
        closeMenu();
        ASSERT_TRUE(waitUntil([&] { return !delegate->refreshing(); }));
        drainMain();
    }
    std::vector<std::string> menuTitles() const
    {
        std::vector<std::string> out;
        for (QAction* action : delegate->statusBarMenu()->actions())
            out.push_back(action->isSeparator() ? "---" : action->text().toStdString());
        return out;
    }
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
        return item && item->menu() ? item->menu()->actions().value(index) : nullptr;
    }

    std::shared_ptr<platform::dispatch::ManualTimeSource> clock;
    std::shared_ptr<test::AnsweringAlertPresenter> presenter;
    std::unique_ptr<LoginAppDelegate> delegate;
    std::vector<std::string> launches;
    int checks = 0;
    // Whether launch() keeps the delegate's own update check, against the mock cloud.
    bool realUpdateCheck = false;
};

}  // namespace quiven
