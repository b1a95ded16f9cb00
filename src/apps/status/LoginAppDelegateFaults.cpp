// Fault reports: a capture of the device's logs for each fault key the agent has not captured
// before. The user sees faults on the icon's badge and in the desktop application, so nothing is
// posted here.
#include "apps/status/LoginAppDelegate.h"

#include "account/UserAccountManager.h"
#include "driverclient/DriverClient.h"
#include "faults/FaultInfo.h"
#include "foundation/host/AppLog.h"
#include "foundation/preferences/Preferences.h"
#include "platform/dispatch/Dispatch.h"
#include "telemetry/logs/LoggerService.h"

#include <QtCore/QPointer>

#include <algorithm>

namespace quiven::status {

using platform::dispatch::Queue;

namespace {

// What a fault is remembered by. The device's own faults keep the keys of its fault page; the
// host's checks make a new random key for their faults in every process, so such a fault (a
// device not registered, say) is remembered by its event, else it would be new at every launch.
std::string reportedKey(const std::string& key, const FaultInfo& fault)
{
    const std::string event = fault.event.value_or("");
    return event.starts_with("host.") ? event : key;
}

}  // namespace

void LoginAppDelegate::reportNewFaults(const std::string& fguid, const std::optional<FaultDictionary>& faults)
{
    Queue::main().assertCurrent();
    if (!faults || faults->empty())
        return;
    std::vector<std::string> keys;
    for (const auto& [key, fault] : *faults)
        if (std::string id = reportedKey(key, fault); std::find(keys.begin(), keys.end(), id) == keys.end())
            keys.push_back(std::move(id));
    const auto reported = Preferences::quivenReportedFaults().wrappedValue();
    const std::vector<std::string>* known = nullptr;
    if (reported) {
        if (const auto entry = reported->find(fguid); entry != reported->end())
            known = &entry->second;
    }
    // Every key counts, shown or not: the capture is for support, not for the user.
    const bool anyNew = std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
        return !known || std::find(known->begin(), known->end(), key) == known->end();
    });
    if (!anyNew)
        return;
    // The capture under way takes this device's logs already; the keys it did not know stay
    // unrecorded, so the next report after it captures them.
    if (!faultCaptures_.insert(fguid).second)
        return;
    // Recorded before the capture starts: a capture whose upload fails is not made again for the
    // same faults.
    auto record = reported.value_or(Preferences::FaultsByDevice{});
    auto& entry = record[fguid];
    for (const auto& key : keys)
        if (std::find(entry.begin(), entry.end(), key) == entry.end())
            entry.push_back(key);
    Preferences::quivenReportedFaults().setWrappedValue(record);
    captureFaults(fguid);
}

QCoro::Task<void> LoginAppDelegate::captureFaults(std::string fguid)
{
    QPointer<LoginAppDelegate> self(this);
    std::shared_ptr<DriverClient> source = dataSource_;
    if (auto manager = source->userAccountManager()) {
        const auto account = co_await manager->refreshAccountIfNeeded();
        if (!account)
            appLog().log("reportFault: no user access token: " + account.error().localizedDescription());
        if (self)
            self->setSignInNeeded(!account);
    } else if (self) {
        self->setSignInNeeded(false);
    }
    // A page the device does not keep ("retr_" entries) is missing from every capture: only a
    // refused upload counts as a failure worth a line.
    LoggerService::shared().captureFaultLogs(fguid, source, [self, fguid](const LogCapturer::Outcome& outcome) {
        const bool succeeded =
            outcome.ran && std::none_of(outcome.errors.begin(), outcome.errors.end(),
                                        [](const std::string& e) { return e.rfind("send_", 0) == 0; });
        Queue::main().async([self, fguid, succeeded] {
            if (self)
                self->faultCaptureEnded(fguid, succeeded);
        });
    });
}

void LoginAppDelegate::faultCaptureEnded(const std::string& fguid, bool succeeded)
{
    faultCaptures_.erase(fguid);
    if (!succeeded)
        appLog().log("reportFault: capture for " + fguid + " failed");
}

}  // namespace quiven::status
