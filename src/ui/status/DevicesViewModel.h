// The model behind the status tab's list of every attached device: one DeviceItem per named
// device with its product, firmware, registration status and attention flag, ordered by name;
// whether a cloud user is signed in; whether any listed device is still unregistered; and the
// action that registers every unregistered device with the signed-in user's organisation.
//
// Main thread. It follows the driver client's changes through a change callback named
// "DevicesViewModel", which holds the model until stopObserving() removes it (so at most one
// model observes a driver client at a time), and the registration announcements and the
// signed-in-user preference for as long as the model lives.
#pragma once

#include "deviceapi/DriverChange.h"
#include "platform/combine/AnyCancellable.h"
#include "platform/combine/Published.h"
#include "ui/kit/core/ViewModel.h"
#include "ui/kit/devicelist/DeviceItem.h"

#include <memory>
#include <string>
#include <vector>

namespace quiven {

class DriverClient;

class DevicesViewModel : public ViewModel, public std::enable_shared_from_this<DevicesViewModel> {
public:
    using Items = std::vector<std::shared_ptr<DeviceItem>>;
    static constexpr const char* className = "DevicesViewModel";

    // A model that already observes the client; the client is held weakly.
    static std::shared_ptr<DevicesViewModel> create(const std::shared_ptr<DriverClient>& driverClient);

    bool userIsLoggedIn() const { return userIsLoggedIn_.get(); }
    platform::combine::AnyPublisher<bool> userIsLoggedInPublisher() const { return userIsLoggedIn_.publisher(); }
    bool hasUnregisteredDevices() const { return hasUnregisteredDevices_.get(); }
    platform::combine::AnyPublisher<bool> hasUnregisteredDevicesPublisher() const
    {
        return hasUnregisteredDevices_.publisher();
    }
    // A register-all is under way.
    bool isRegistering() const { return isRegistering_.get(); }
    platform::combine::AnyPublisher<bool> isRegisteringPublisher() const { return isRegistering_.publisher(); }
    Items deviceItems() const { return deviceItems_.get(); }
    platform::combine::AnyPublisher<Items> deviceItemsPublisher() const { return deviceItems_.publisher(); }

    // Called once, by create().
    void startObserving();
    // Removes the driver-client callback; the other observations last as long as the model.
    void stopObserving();
    // On the driver client's queue: schedules a reload on the main thread.
    void driverClientDidChange(DriverChange change);
    // Rebuilds the list, hasUnregisteredDevices and the state; nothing once the client is gone.
    void reloadDeviceItems();
    // Starts registering deviceFGUIDs(false), one after another; returns at once. isRegistering
    // holds meanwhile; devices that stay unregistered with a failure are told in one alert, so
    // that the click has an answer either way (the list shows the registered ones).
    void registerUnregisteredDevices();
    // The listed devices whose registration is known to be `registered`: registered ones with a
    // registration display name, unregistered ones without.
    std::vector<std::string> deviceFGUIDs(bool registered) const;

private:
    explicit DevicesViewModel(const std::shared_ptr<DriverClient>& driverClient);

    std::weak_ptr<DriverClient> driverClient_;
    platform::combine::Published<bool> userIsLoggedIn_{false};
    platform::combine::Published<bool> hasUnregisteredDevices_{false};
    platform::combine::Published<bool> isRegistering_{false};
    platform::combine::Published<Items> deviceItems_{Items{}};
    std::vector<platform::combine::AnyCancellable> scope_;
    platform::combine::AnyCancellable prefCloudUserObserver_;
};

}  // namespace quiven
