// The two menu actions that deal with the storage driver itself rather than with a device: Start
// Firmware Recovery and the extension check. Each looks for the driver's bundle on disk, runs the
// script the application carries for it (kext_dfu, kext_check) and turns the script's result
// code into an alert; without the driver both point to a device's install volume.
//
// The scripts run through the process utility, never on the main thread, and under a time limit
// ($QUIVEN_DRIVER_SCRIPT_TIME_LIMIT seconds, default 120): a script that hangs would otherwise
// leave the application unresponsive for good. A script that runs out of time, fails to start or
// exits with an error counts as a failed script; its alerts come up on the main queue.
#include "ui/shell/MainViewController.h"

#include "common/ProcessUtility.h"
#include "deviceapi/DriverError.h"
#include "alert/UserAlert.h"
#include "foundation/app/InstallVolume.h"
#include "foundation/driverchecks/DriverChecks.h"
#include "foundation/driverchecks/RestartComputer.h"
#include "foundation/host/AppLog.h"
#include "foundation/host/KextBundleVersions.h"
#include "foundation/L10n.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/filemanager/SystemFolders.h"
#include "platform/workspace/Workspace.h"
#include "ui/shell/ModalAlert.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace quiven::shell {

namespace {

namespace fs = std::filesystem;
using platform::dispatch::Queue;
using platform::workspace::Workspace;

constexpr int32_t kUserCancelled = -128;
constexpr int32_t kAllowInSecuritySettings = 27;
constexpr int32_t kRestartFromSecuritySettings = 28;
// What a script that failed to run counts as: none of the codes above.
constexpr int32_t kScriptFailed = 1;

bool driverInstalled()
{
    std::error_code ec;
    return fs::exists(fs::path(platform::filemanager::systemRoot()) / "Library/Extensions/quiven.kext", ec);
}

std::chrono::milliseconds scriptTimeLimit()
{
    return timeLimitSetting("QUIVEN_DRIVER_SCRIPT_TIME_LIMIT", std::chrono::seconds(120));
}

// The security settings' page where the extension is allowed ($QUIVEN_SECURITY_SETTINGS_URL).
std::string securitySettingsUrl()
{
    const char* url = std::getenv("QUIVEN_SECURITY_SETTINGS_URL");
    return url && *url ? url : "settings:privacy-security?general";
}

void revealInstallVolume(const std::string& volume)
{
    if (!Workspace::shared().reveal(volume))
        appLog().log(fmt::format("failed to reveal the install volume {}", volume));
}

// The script's result: its code, none when it printed nothing; a failed run (launch, exit
// status, time limit) or output that is no 32-bit number is a failure code.
std::optional<int32_t> scriptCode(const ProcessResult& result)
{
    if (!result)
        return kScriptFailed;
    if (!result->has_value())
        return std::nullopt;
    std::string text = **result;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        return std::nullopt;
    int32_t code = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
    if (ec != std::errc() || end != text.data() + text.size())
        return kScriptFailed;
    return code;
}

// Runs the resource script; the completion gets its result on the main queue. False when the
// script is not among the resources.
bool runScript(const std::string& name, std::function<void(std::optional<int32_t>)> completion)
{
    auto script = platform::bundle::pathForResource(name, "scptd");
    if (!script)
        return false;
    ProcessUtility::shared().runCommand(*script, {}, scriptTimeLimit(), false,
                                        [completion = std::move(completion)](ProcessResult result) {
                                            Queue::main().async([completion, code = scriptCode(result)] { completion(code); });
                                        });
    return true;
}

// The extension check's alerts: built in place, run modally, titled "Check quiven Driver".
ModalResponse runCheckAlert(AlertStyle style, std::string message, std::string information,
                            std::vector<std::string> buttons)
{
    Alert alert = makeAlert(style, std::move(message), std::move(information), std::move(buttons));
    alert.windowTitle = L10n::text("ALERT_KEXT_CHECK", "Check quiven Driver", "Check quiven Driver");
    return runModal(std::move(alert));
}

void showMissingDriverAlert(const std::optional<std::string>& volume)
{
    if (!volume) {
        runCheckAlert(AlertStyle::critical, DriverError::kextLoadDNE.localizedDescription(), {},
                      {L10n::text("ALERT_CONFIRM_OK", "OK", "OK")});
        return;
    }
    const auto answer = runCheckAlert(AlertStyle::critical, DriverError::kextLoadDrel.localizedDescription(), {},
                                      {L10n::text("ALERT_OPEN_INSTALL", "Open Install Volume", "Open Install Volume"),
                                       L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel")});
    if (answer == ModalResponse::alertFirstButtonReturn)
        revealInstallVolume(*volume);
}

// Cancel comes first, so that Return does not restart the computer.
void showRebootAlert()
{
    const auto answer = runCheckAlert(AlertStyle::critical, DriverError::kextLoadProblem.localizedDescription(), {},
                                      {L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel"),
                                       L10n::text("ALERT_REBOOT", "Reboot", "Reboot")});
    if (answer != ModalResponse::alertSecondButtonReturn)
        return;
    if (auto restarted = restartComputer(); !restarted)
        appLog().log(fmt::format("checkKextInstall failed to reboot computer: {}",
                                 restarted.error().localizedDescription()));
}

void showCheckResult(int32_t code)
{
    if (code == kAllowInSecuritySettings || code == kRestartFromSecuritySettings) {
        const auto& error = code == kAllowInSecuritySettings ? DriverError::kextLoadAllow : DriverError::kextLoadRestart;
        const auto answer = runCheckAlert(AlertStyle::critical, error.localizedDescription(), {},
                                          {L10n::text("ALERT_OPEN_SECPREFS", "Open Desktop Settings", "Open Desktop Settings"),
                                           L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel")});
        if (answer == ModalResponse::alertFirstButtonReturn && !Workspace::shared().open(securitySettingsUrl()))
            appLog().log("failed to open the security settings");
        return;
    }
    if (code != 0) {
        runCheckAlert(AlertStyle::critical, DriverError::kextLoadError.localizedDescription(), {},
                      {L10n::text("ALERT_CONFIRM_OK", "OK", "OK")});
        return;
    }
    std::string information;
    const KextBundleVersions versions = kextBundleVersions();
    if (versions.shortVersion && versions.bundleVersion)
        information = L10n::format(L10n::text("ABOUT_KEXT_VERSION", "Driver v%@ (%@)", "formatted version string"),
                                   {*versions.shortVersion, *versions.bundleVersion});
    runCheckAlert(AlertStyle::informational, DriverError::kextLoadSuccess.localizedDescription(), std::move(information),
                  {L10n::text("ALERT_CONFIRM_OK", "OK", "OK")});
}

void showRecoveryAlert(const std::string& title, std::string message, const std::optional<std::string>& volume = {})
{
    UserAlert::Parameters p;
    p.title = title;
    p.message = std::move(message);
    if (volume) {
        p.firstButton.title = L10n::text("ALERT_OPEN_INSTALL", "Open Install Volume", "");
        p.secondButton.title = L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "");
        p.firstAction = [volume = *volume] { revealInstallVolume(volume); };
    }
    UserAlert::show(std::move(p));
}

}  // namespace

void MainViewController::startDFUMenuItemClicked(QObject*)
{
    const std::string title = L10n::text("ALERT_DFU_START", "Start Firmware Recovery", "");
    const std::optional<std::string> volume = findDeviceFATVolume();
    if (!driverInstalled()) {
        if (volume)
            showRecoveryAlert(title, DriverError::kextLoadDrel.localizedDescription(), volume);
        else
            showRecoveryAlert(title, DriverError::kextLoadDNE.localizedDescription());
        return;
    }
    const bool started = runScript("kext_dfu", [title](std::optional<int32_t> result) {
        const int32_t code = result.value_or(0);
        appLog().log(fmt::format("kext_dfu applescript exited with {}\n", code));
        if (code == kUserCancelled || code == 0)
            return;
        const auto& error = code == kAllowInSecuritySettings       ? DriverError::kextLoadAllow
                            : code == kRestartFromSecuritySettings ? DriverError::kextLoadRestart
                                                                   : DriverError::kextLoadError;
        showRecoveryAlert(title, error.localizedDescription());
    });
    if (!started)
        showRecoveryAlert(title, L10n::text("ALERT_DFU_FAIL", "Failed to start firmware recovery", ""));
}

void MainViewController::checkKextInstall(QObject*)
{
    const std::optional<std::string> volume = findDeviceFATVolume();
    const bool active = isDriverLoaded();
    const bool bound = isAppleNVMeDriverActive();
    if (!driverInstalled()) {
        Queue::main().async([volume] { showMissingDriverAlert(volume); });
        return;
    }
    appLog().log(fmt::format("checkKextInstall: isQuivenKextActive={:d} isAppleKextActive={:d}", active, bound));
    if (active && bound) {
        Queue::main().async([] { showRebootAlert(); });
        return;
    }
    runScript("kext_check", [](std::optional<int32_t> code) {
        if (!code) {
            appLog().log("kext_check applescript exited without status\n");
            return;
        }
        appLog().log(fmt::format("kext_check applescript exited with {}\n", *code));
        if (*code != kUserCancelled)
            showCheckResult(*code);
    });
}

}  // namespace quiven::shell
