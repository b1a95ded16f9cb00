// Registering the status application as login item and the telemetry agent as launch agent, and
// telling the user when the system keeps them off.
#include "ui/shell/AppDelegate.h"

#include "foundation/L10n.h"
#include "alert/UserAlert.h"
#include "foundation/host/AppLog.h"
#include "foundation/preferences/Preferences.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/servicemanagement/ServiceManagement.h"
#include "telemetryevents/VorcastTasks.h"

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quiven::shell {

namespace {

namespace sm = platform::servicemanagement;

constexpr const char* kLoginItemIdentifier = "com.quiven.app.login";
constexpr const char* kAgentPlistName = "com.quiven.VorcastService.agent.plist";

sm::AppService loginItemService() { return sm::AppService::loginItem(kLoginItemIdentifier); }
// The agent's unit comes with the socket of the service the applications connect to.
sm::AppService agentService() { return sm::AppService::agent(kAgentPlistName, quiven::VorcastTasks::machServiceName()); }

struct Texts {
    const char* unregistered;
    const char* unregisterFailed;  // "%s": the error
    const char* registered;        // "%d": the status
    const char* registerFailed;    // "%s": the error
};

// Unregisters through the completion form and waits for it, bounded: the completion runs on
// another queue, and a service manager that never answers must not hold the launch for good.
void unregisterAndWait(const sm::AppService& service, const Texts& texts)
{
    struct Answer {
        std::mutex m;
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    platform::dispatch::Group group;
    group.enter();
    service.unregister([group, answer, texts](std::optional<sm::ServiceError> error) {
        platform::dispatch::Queue::main().assertNotCurrent();
        {
            std::lock_guard lock(answer->m);
            answer->done = true;
        }
        if (error)
            appLog().log(fmt::format(fmt::runtime(texts.unregisterFailed), sm::localizedDescription(*error)));
        else
            appLog().log(texts.unregistered);
        group.leave();
    });
    const auto bound = std::chrono::duration<double>(serviceUnregisterTimeout());
    if (!group.wait(std::chrono::duration_cast<platform::dispatch::Clock::duration>(bound)))
        appLog().log(fmt::format(fmt::runtime(texts.unregisterFailed),
                                 fmt::format("no answer within {} s", serviceUnregisterTimeout())));
}

// The files the last registration of the companions could not write, one line each with the
// reason, for the alert.
std::vector<std::string>& registrationFailures()
{
    static std::vector<std::string> failures;
    return failures;
}

bool reRegister(const sm::AppService& service, const Texts& texts)
{
    unregisterAndWait(service, texts);
    if (const auto registered = service.registerService(); !registered) {
        appLog().log(fmt::format(fmt::runtime(texts.registerFailed), sm::localizedDescription(registered.error())));
        // A missing program is the disabled-items alert's case (reinstall); a file that cannot be
        // written is told with its reason.
        if (registered.error() == sm::ServiceError::ioFailed)
            registrationFailures().push_back(sm::localizedDescription(registered.error()));
        return false;
    }
    const sm::Status status = service.status();
    appLog().log(fmt::format(fmt::runtime(texts.registered), static_cast<int>(status)));
    return status == sm::Status::enabled;
}

}  // namespace

bool AppDelegate::registerLoginItem()
{
    // There is no legacy login item on this platform to switch off first.
    return reRegister(loginItemService(), {"Unregistered LoginItem before re-register",
                                           "Failed to unregister LoginItem before re-register: {}",
                                           "Registered LoginItem with success. Status is {}",
                                           "Failed to migrate and register LoginItem: {}"});
}

bool AppDelegate::registerLaunchAgent()
{
    return reRegister(agentService(), {"Unregistered LaunchAgent before re-register",
                                       "Failed to unregister LaunchAgent before re-register: {}",
                                       "Registered VorcastService LaunchAgent with success. Status is {}",
                                       "Unable to register VorcastService LaunchAgent with error: {}"});
}

bool AppDelegate::migrateLoginItems()
{
    registrationFailures().clear();
    const bool a = registerLoginItem();
    const bool b = registerLaunchAgent();
    Preferences::quivenLoginItemHasMigrated().setWrappedValue(a && b);
    if (launchOptions.quivenLaunchLoginItemMigration)
        requestQuit();
    return a && b;
}

void AppDelegate::checkLoginItems(bool disable)
{
    const sm::AppService loginItem = loginItemService();
    const sm::AppService agent = agentService();
    if (disable) {
        if (const auto r = loginItem.unregisterService(); r)
            appLog().log("Unregistered LoginItem with success");
        else
            appLog().log("Failed to unregister LoginItem: " + sm::localizedDescription(r.error()));
        if (const auto r = agent.unregisterService(); r)
            appLog().log("Unregistered LaunchAgent with success");
        else
            appLog().log("Failed to unregister LaunchAgent: " + sm::localizedDescription(r.error()));
        requestQuit();
        return;
    }
    if (loginItem.status() == sm::Status::enabled && agent.status() == sm::Status::enabled) {
        appLog().log("LoginItem and LaunchAgent are enabled");
        return;
    }
    if (migrateLoginItems()) {
        appLog().log("LoginItem and LaunchAgent are enabled after additional migration");
        return;
    }
    appLog().log(fmt::format("LoginItem (status={}) and LaunchAgent (status={}) are not enabled",
                             static_cast<int>(loginItem.status()), static_cast<int>(agent.status())));
    UserAlert::Parameters alert;
    alert.style = AlertStyle::informational;
    if (!registrationFailures().empty()) {
        // The entries could not be written (a read-only home, a full disk): the user hears which
        // and why; reinstalling would not help.
        std::string reasons;
        for (const std::string& failure : registrationFailures())
            reasons += failure + "\n";
        alert.style = AlertStyle::warning;
        alert.message = L10n::text("LOGIN_ITEMS_NOT_WRITTEN_MSG",
                                   "quiven Status and VorcastService could not be set to start at login.", "");
        alert.information =
            reasons + "\n" +
            L10n::text("LOGIN_ITEMS_NOT_WRITTEN_INFO",
                       "Make the folder writable, then relaunch the app. quiven uses Login Items to automatically "
                       "attach password protected containers, check for software updates, and monitor device health.",
                       "");
        alert.firstAction = [] {};
        UserAlert::show(std::move(alert));
        return;
    }
    alert.message = L10n::text("LOGIN_ITEMS_DISABLED_MSG", "Login Items are disabled.", "");
    alert.information = L10n::text(
        "LOGIN_ITEMS_DISABLED_INFO",
        "Open the autostart folder and enable quiven Status there (and the VorcastService user service, if you masked "
        "it), or reinstall quiven if one of them is missing, then relaunch the app. "
        "quiven uses Login Items to automatically attach password protected containers, check for software updates, "
        "and monitor device health.",
        "");
    alert.firstButton = {L10n::text("OPEN_SYSTEM_SETTINGS_ALERT_BUTTON", "Open Autostart Folder", ""), false};
    alert.secondButton = {L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel"), false};
    alert.firstAction = [] { sm::openSystemSettingsLoginItems(); };
    alert.secondAction = [] {};
    UserAlert::show(std::move(alert));
}

}  // namespace quiven::shell
