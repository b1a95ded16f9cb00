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

void LoginAppDelegate::reportNewFaults(const std::string& fguid, const std::optional<FaultDictionary>& faults)
{
    Queue::main().assertCurrent();
    if (!faults || faults->empty())
        return;
    std::vector<std::string> keys;
    for (const auto& [key, fault] : *faults)
        keys.push_back(key);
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
    // The capture under way takes this device's logs already; keys it did not know are still
    // unrecorded when it ends, so the next report captures them.
    if (!faultCaptures_.insert(fguid).second)
        return;
    captureFaults(fguid, std::move(keys));
}

QCoro::Task<void> LoginAppDelegate::captureFaults(std::string fguid, std::vector<std::string> keys)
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
    // The keys are remembered only when the capture has done its work: one that failed is
    // made again at the next report instead of never. Its work is the upload: a page the device
    // does not keep ("retr_" entries) is missing from every capture, so it is no reason to
    // capture again.
    LoggerService::shared().captureFaultLogs(
        fguid, source, [self, fguid, keys](const LogCapturer::Outcome& outcome) {
            const bool succeeded =
                outcome.ran && std::none_of(outcome.errors.begin(), outcome.errors.end(), [](const std::string& e) {
                    return e.rfind("send_", 0) == 0;
                });
            Queue::main().async([self, fguid, keys, succeeded] {
                if (self)
                    self->faultCaptureEnded(fguid, keys, succeeded);
            });
        });
}

void LoginAppDelegate::faultCaptureEnded(const std::string& fguid, const std::vector<std::string>& keys,
                                         bool succeeded)
{
    faultCaptures_.erase(fguid);
    if (!succeeded) {
        appLog().log("reportFault: capture for " + fguid + " failed; it is made again at the next report");
        return;
    }
    auto reported = Preferences::quivenReportedFaults().wrappedValue().value_or(Preferences::FaultsByDevice{});
    auto& entry = reported[fguid];
    for (const auto& key : keys)
        if (std::find(entry.begin(), entry.end(), key) == entry.end())
            entry.push_back(key);
    Preferences::quivenReportedFaults().setWrappedValue(reported);
}

}  // namespace quiven::status
