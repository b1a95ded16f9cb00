#include "apps/status/StatusUserInterface.h"

#include "apps/status/LoginAppDelegate.h"
#include "foundation/preferences/Preferences.h"
#include "platform/dispatch/Dispatch.h"
#include "ui/dialogs/DisconnectAlerts.h"
#include "ui/shell/ModalAlert.h"

#include <chrono>

namespace quiven::status {

using platform::dispatch::Queue;

StatusUserInterface::StatusUserInterface(LoginAppDelegate* delegate) : delegate_(delegate) {}

void StatusUserInterface::passwordEntryNeeded(StoragePasswordState, const std::string&, const std::string&, bool,
                                              PasswordCompletion completion)
{
    // Nothing here asks for passwords: the request ends as one that got none, off the caller's
    // stack, so that its caller goes on.
    Queue::global().async([completion = std::move(completion)] { completion(ModalResponse::abort, std::nullopt, false); });
}

void StatusUserInterface::faultsReported(const std::string& fguid, const std::optional<FaultDictionary>& faults)
{
    // The device client reports on the driver queue: the preference is read and written on the
    // main thread only, so two reports of one device never interleave.
    Queue::main().async([delegate = delegate_, fguid, faults] {
        if (delegate)
            delegate->reportNewFaults(fguid, faults);
    });
}

ModalResponse StatusUserInterface::confirmDisconnect(const std::optional<LogHWConf>& hwconf,
                                                     const std::optional<LogFWInfo>& fwinfo, const std::string& fguid)
{
    Queue::main().assertCurrent();
    return shell::runModal(DisconnectAlerts::confirmDisconnect(hwconf, fwinfo, fguid));
}

ModalResponse StatusUserInterface::confirmDaisyChain(const std::optional<LogHWConf>& hwconf,
                                                     const std::optional<LogFWInfo>& fwinfo, const std::string& fguid)
{
    Queue::main().assertCurrent();
    return shell::runModal(DisconnectAlerts::confirmDaisyChain(hwconf, fwinfo, fguid));
}

void StatusUserInterface::disconnectFinished(const std::optional<LogHWConf>& hwconf,
                                             const std::optional<LogFWInfo>& fwinfo, const std::string& fguid,
                                             const std::optional<LocalizedError>& error)
{
    Queue::main().assertCurrent();
    shell::runModal(DisconnectAlerts::disconnectFinished(hwconf, fwinfo, fguid, error));
}

void StatusUserInterface::updatesAvailable(const std::vector<UpdateProduct>&, const std::shared_ptr<DriverClient>&)
{
    Queue::main().async([delegate = delegate_] {
        if (!delegate)
            return;
        const auto now = std::chrono::system_clock::now();
        Preferences::quivenUpdateAvailable().setWrappedValue(now);
        delegate->refreshUpdateItem(now);
    });
}

void StatusUserInterface::updateCheckFailed(bool, const UpdateError&)
{
    // The end of a check that found nothing, whatever the reason: no alert from a menu-bar item.
    Queue::main().async([delegate = delegate_] {
        if (!delegate)
            return;
        Preferences::quivenUpdateAvailable().setWrappedValue(std::nullopt);
        delegate->refreshUpdateItem(std::nullopt);
    });
}

}  // namespace quiven::status
