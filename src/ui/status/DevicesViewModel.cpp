/*
 * Keeps a published list of the attached devices in step with the driver client and the signed-in
 * user. Registration announcements, preference changes and driver changes all end in
 * reloadDeviceItems() on the main thread, which rebuilds the whole list instead of patching it.
 * The list is also the source for deviceFGUIDs(), which in turn feeds the unregistered flag and
 * the register-all task. The client is held weakly and locked for each use, so the model does not
 * keep it alive.
 */
#include "ui/status/DevicesViewModel.h"

#include "deviceaccount/registration/DriverClientRegistrationService.h"
#include "driverclient/DriverClient.h"
#include "faults/FaultQueries.h"
#include "alert/UserAlert.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "foundation/preferences/AppGroupDefaults.h"
#include "foundation/preferences/Preferences.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"

#include <QCoroTask>

#include <algorithm>

namespace quiven {

using platform::dispatch::Queue;

// Subscribes to nothing: weak_from_this() and shared_from_this() work only once a shared_ptr owns
// the model, so create() calls startObserving() after construction.
DevicesViewModel::DevicesViewModel(const std::shared_ptr<DriverClient>& driverClient)
    : driverClient_(driverClient ? driverClient->handle() : std::weak_ptr<DriverClient>())
{
    // Only the official environment's plain key counts.
    userIsLoggedIn_.set(Preferences::quivenLoggedInUser().wrappedValue().has_value());
}

std::shared_ptr<DevicesViewModel> DevicesViewModel::create(const std::shared_ptr<DriverClient>& driverClient)
{
    std::shared_ptr<DevicesViewModel> model(new DevicesViewModel(driverClient));
    model->startObserving();
    return model;
}

void DevicesViewModel::startObserving()
{
    // The subscriptions are stored in the model itself; a strong pointer in their callbacks would
    // be a cycle that keeps the model alive for good.
    std::weak_ptr<DevicesViewModel> weak = weak_from_this();
    // The publisher hands its current value at once: that brings the first reload.
    if (auto client = driverClient_.lock())
        scope_.push_back(client->registeredDevicePublisher().sink(Queue::main(), [weak](const std::string&) {
            if (auto self = weak.lock())
                self->reloadDeviceItems();
        }));
    prefCloudUserObserver_ = AppGroupDefaults::appGroup().observeQuivenLoggedInUser(
        [weak](const std::optional<std::string>&) {
            // Moves to the main thread, where the published values are set. The preference is read
            // again there, so of several quick changes the latest value counts and not the one
            // delivered with the callback.
            Queue::main().async([weak] {
                auto self = weak.lock();
                if (!self)
                    return;
                self->userIsLoggedIn_.set(AppGroupDefaults::appGroup().quivenLoggedInUser().has_value());
                self->reloadDeviceItems();
            });
        });
    // The callback keeps the model until stopObserving(); the client calls it once at once.
    if (auto client = driverClient_.lock())
        client->addCallback(className, [self = shared_from_this()](DriverChange change) {
            self->driverClientDidChange(change);
        });
}

// Needed before the model can go away: the callback owns a shared pointer to it, so dropping the
// other references is not enough.
void DevicesViewModel::stopObserving()
{
    if (auto client = driverClient_.lock())
        client->removeCallback(className);
}

// The kind of change is not looked at; any of them brings a full reload. The queued block holds
// the model weakly, so a waiting reload does not prolong its life.
void DevicesViewModel::driverClientDidChange(DriverChange)
{
    std::weak_ptr<DevicesViewModel> weak = weak_from_this();
    Queue::main().async([weak] {
        if (auto self = weak.lock())
            self->reloadDeviceItems();
    });
}

void DevicesViewModel::reloadDeviceItems()
{
    auto client = driverClient_.lock();
    if (!client)
        return;
    setState(ViewState::loading());
    // Observers see an empty list in the loading state first, then the new list in one step.
    deviceItems_.set({});
    const auto hidden = Preferences::quivenHideFaultsForDevices().wrappedValue().value_or(Preferences::Strings{});
    Items items;
    for (const std::string& fguid : client->connectedDevices()) {
        auto hwconf = client->getHWConfForDevice(fguid);
        // The list shows and orders devices by this name, so a device without one is left out, as
        // is one whose registration status cannot be had.
        if (!hwconf || !hwconf->name)
            continue;
        auto status = DriverClientRegistrationService::getRegistrationStatusForDevice(client->handle(), fguid);
        if (!status)
            continue;
        const auto fwinfo = client->getFWInfoForDevice(fguid);
        const std::string product = productName(fwinfo);
        const std::string firmware = firmwareVersion(fwinfo).value_or("");
        bool attention = false;
        if (auto faults = client->getFaultsForDevice(fguid)) {
            const bool isHidden = std::find(hidden.begin(), hidden.end(), fguid) != hidden.end();
            // Hiding a device's faults silences just the faults: with visible faults and hiding
            // on, the flag still rises for a registration error.
            attention = (containsVisibleFault(*faults) && !isHidden) || status->error.has_value();
        }
        // The status is moved into the item here, so its error has to be read before this.
        items.push_back(std::make_shared<DeviceItem>(QStringLiteral("externaldrive"), attention,
                                                     QString::fromStdString(product), QString::fromStdString(*hwconf->name),
                                                     QString::fromStdString(fguid), QString::fromStdString(firmware),
                                                     std::move(*status)));
    }
    // Plain text order (capitals first); devices of one name keep the client's order.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        return a->name.toStdString() < b->name.toStdString();
    });
    deviceItems_.set(items);
    // deviceFGUIDs() reads deviceItems_, so the new list must be set first; otherwise the flag
    // would describe the emptied list.
    hasUnregisteredDevices_.set(!deviceFGUIDs(false).empty());
    setState(ViewState::success());
}

std::vector<std::string> DevicesViewModel::deviceFGUIDs(bool registered) const
{
    std::vector<std::string> fguids;
    for (const auto& item : deviceItems_.get()) {
        const RegistrationStatus& status = item->registrationStatus;
        if (status.isRegistered != registered)  // also leaves out a status not yet known
            continue;
        // Both marks must agree. A device that is registered but has no display name yet is in
        // neither the registered nor the unregistered list.
        if (status.registrationDisplayName.has_value() != registered)
            continue;
        fguids.push_back(item->fguid.toStdString());
    }
    return fguids;
}

void DevicesViewModel::registerUnregisteredDevices()
{
    // Started on the main thread and not awaited; the task holds the model until it ends.
    if (isRegistering_.get())
        return;
    // Set before the task starts, so a second click during the run returns at the guard above.
    isRegistering_.set(true);
    // The model is passed as a parameter and not captured: a coroutine copies its parameters into
    // its own frame, while captures live in the lambda object, which is gone when this function
    // returns.
    auto task = [](std::shared_ptr<DevicesViewModel> self) -> QCoro::Task<void> {
        // Taken before the wait, because a reload may replace the items while registerDevices() is
        // under way.
        std::vector<std::string> fguids = self->deviceFGUIDs(false);
        std::vector<std::string> failures;
        if (auto client = self->driverClient_.lock()) {
            co_await client->registerDevices(fguids);
            for (const std::string& fguid : fguids) {
                // The status is asked of the client anew, as the list's copies may date from
                // before the registration.
                const auto status = DriverClientRegistrationService::getRegistrationStatusForDevice(client->handle(), fguid);
                // An unknown registration with an error counts as a failure too; a device without
                // an error is not reported.
                if (status && status->isRegistered != true && status->error)
                    failures.push_back(status->error->localizedDescription());
            }
        }
        // Cleared ahead of the early return, so the flag falls with or without failures, and also
        // when the client was already gone.
        self->isRegistering_.set(false);
        if (failures.empty())
            co_return;
        UserAlert::Parameters alert;
        alert.style = AlertStyle::warning;
        alert.message = L10n::text("REGISTER_ALL_DEVICES_FAILED", "Not every device could be registered", "");
        // One alert stands for all failures and shows the text of the first, in the order of the
        // identifiers.
        alert.information = failures.front();
        alert.firstButton.title = L10n::text("ALERT_CONFIRM_OK", "OK", "OK");
        UserAlert::show(std::move(alert));
    };
    task(shared_from_this());
}

}  // namespace quiven
