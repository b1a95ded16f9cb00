// The application's own delegate, launched in this process against the in-process stand-in and
// the mock cloud: the shell's fixture with the delegate in place of its double, the fixture's
// account manager and driver client in the registry, the login item and agent under a temporary
// $XDG_CONFIG_HOME with stub programs and a systemctl that does nothing, and the beep recorded.
#pragma once

#include "ShellFixture.h"

#include "shell/AppTerminationManager.h"
#include "platform/oslog/OSLog.h"
#include "platform/servicemanagement/ServiceManagement.h"
#include "platform/sound/RecordingPlayer.h"
#include "platform/sound/Sound.h"
#include "ui/shell/AppDelegate.h"

#include <cstdlib>
#include <fstream>

namespace shell_test {

class AppDelegateFixture : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        if (HasFatalFailure())
            return;
        quiven::installAppDelegate(nullptr);
        namespace fs = std::filesystem;
        home = fs::temp_directory_path() /
               ("qv-delegate-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home);
        for (const char* program : {"quiven-status", "vorcast-service"}) {
            fs::create_directories(home / "bin");
            std::ofstream(home / "bin" / program) << "#!/bin/sh\nexit 0\n";
            fs::permissions(home / "bin" / program, fs::perms::owner_all);
        }
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("QUIVEN_STATUS_EXECUTABLE", (home / "bin/quiven-status").c_str(), 1);
        ::setenv("QUIVEN_VORCAST_EXECUTABLE", (home / "bin/vorcast-service").c_str(), 1);
        ::setenv("QUIVEN_SYSTEMCTL", "/bin/true", 1);
        ::setenv("QUIVEN_SIM_ROOT", harness->root().c_str(), 1);
        quiven::Preferences::quivenLoginItemHasMigrated().setWrappedValue(std::nullopt);
        beeps = std::make_shared<platform::sound::RecordingPlayer>();
        platform::sound::Sound::setPlayer(beeps);
        quiven::AppTerminationManager::shared().setCanTerminate(true);
        app = makeDelegate();
    }

    void TearDown() override
    {
        app.reset();
        platform::sound::Sound::setPlayer(nullptr);
        quiven::AppTerminationManager::shared().setCanTerminate(true);
        for (const char* name : {"XDG_CONFIG_HOME", "QUIVEN_STATUS_EXECUTABLE", "QUIVEN_VORCAST_EXECUTABLE", "QUIVEN_SYSTEMCTL",
                                 "QUIVEN_SIM_ROOT", "QUIVEN_MACOS_VERSION", "QUIVEN_SERVICE_UNREGISTER_TIMEOUT",
                                 "QUIVEN_NOTIFICATIONS_ALLOWED"})
            ::unsetenv(name);
        std::filesystem::remove_all(home);
        ShellFixture::TearDown();
    }

    // A delegate over the fixture's account manager and driver client, with the recording
    // onboarding window (the delegate installs the real one).
    std::unique_ptr<quiven::shell::AppDelegate> makeDelegate()
    {
        auto d = std::make_unique<quiven::shell::AppDelegate>();
        d->container->registerFactory<quiven::UserAccountManager>([this](quiven::Container&) {
            made.push_back("UserAccountManager");
            return manager;
        });
        d->container->registerFactory<quiven::DriverClient>([this](quiven::Container& c) {
            c.resolve<quiven::UserAccountManager>();
            made.push_back("DriverClient");
            return client;
        });
        d->container->registerFactory<quiven::ProvisioningService>([this](quiven::Container& c) {
            auto dataSource = c.resolve<quiven::DriverClient>();
            auto accounts = c.resolve<quiven::UserAccountManager>();
            made.push_back("ProvisioningService");
            return quiven::ProvisioningService::create(dataSource, accounts);
        });
        d->container->registerFactory<quiven::OnboardingManager>([this](quiven::Container& c) {
            auto dataSource = c.resolve<quiven::DriverClient>();
            auto accounts = c.resolve<quiven::UserAccountManager>();
            auto provisioning = c.resolve<quiven::ProvisioningService>();
            made.push_back("OnboardingManager");
            auto m = std::make_shared<quiven::OnboardingManager>(dataSource, accounts, provisioning);
            keepTheTessukFromSetUp(*m);
            return m;
        });
        quiven::OnboardingManager::setWindowFactory(recordingWindowFactory(onboarding));
        d->launchOptions = options;
        return d;
    }

    // Will-finish and did-finish, as the event loop's first turn runs them.
    void launch()
    {
        app->applicationWillFinishLaunching();
        app->applicationDidFinishLaunching();
        settleMain();
    }

    // The log lines of the capture that contain the text.
    static int count(const platform::oslog::ScopedCapture& capture, const std::string& text)
    {
        int n = 0;
        for (const auto& r : capture.records())
            n += r.message.find(text) != std::string::npos;
        return n;
    }

    std::filesystem::path home;
    quiven::Preferences options;
    std::shared_ptr<platform::sound::RecordingPlayer> beeps;
    std::vector<std::string> made;
    std::unique_ptr<quiven::shell::AppDelegate> app;
};

}  // namespace shell_test
