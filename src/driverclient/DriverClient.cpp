// The driver client's life: construction and the start of its notifications, the handle its
// owners share and the teardown when the last of them lets go, what the applications install,
// the two device-list snapshots and the reaction to a change of the signed-in user.
#include "driverclient/DriverClient.h"

#include "device/DeviceClient.h"
#include "foundation/host/AppLog.h"
#include "foundation/iokit/IOKitHelpers.h"
#include "foundation/preferences/AppGroupDefaults.h"

#include <QCoroTask>

namespace quiven {

namespace iok = platform::iokit;
using platform::dispatch::Queue;

// What the owners share: the last of them to let go ends the client.
struct DriverClient::Owner {
    std::shared_ptr<DriverClient> core;
    ~Owner() { DriverClient::release(std::move(core)); }
};

std::shared_ptr<DriverClient> DriverClient::create(const std::string& name,
                                                   std::shared_ptr<UserAccountManager> userAccountManager,
                                                   bool shouldNotify)
{
    std::shared_ptr<DriverClient> core(new DriverClient(name, std::move(userAccountManager), shouldNotify));
    DriverClient* client = core.get();
    std::shared_ptr<Owner> owner(new Owner{std::move(core)});
    std::shared_ptr<DriverClient> handle(std::move(owner), client);
    client->handle_ = handle;
    client->start();
    return handle;
}

DriverClient::DriverClient(const std::string& name, std::shared_ptr<UserAccountManager> userAccountManager,
                           bool shouldNotify)
    : shouldNotify_(shouldNotify),
      notificationQueue_("com.quiven.queue.DriverClient." + name),
      userAccountManager_(std::move(userAccountManager))
{
}

DriverClient::~DriverClient() = default;

void DriverClient::start()
{
    notificationPort_ = iok::IONotificationPortCreate(iok::kIOMainPortDefault);
    if (notificationPort_) {
        iok::IONotificationPortSetDispatchQueue(notificationPort_, notificationQueue_);
        // Installing drains each iterator at once: what is present now is handled before
        // construction ends. The devices' first refreshes, which their ports queue, start in
        // the queue's next turn: construction (and with it the main window of the application
        // that waits for it) does not wait for every page request of every device to go out.
        notificationQueue_.sync([this] {
            installingNotifications_ = true;
            addIOServiceNotifications("quivenDevice", notificationPort_, &DriverClient::deviceAddedCallback,
                                      &deviceAddedIter_, &DriverClient::deviceRemovedCallback, &deviceRemovedIter_,
                                      this);
            addIOServiceNotifications("IONVMeController", notificationPort_, &DriverClient::wrongDriverAddedCallback,
                                      &wrongDriverAddedIter_, &DriverClient::wrongDriverRemovedCallback,
                                      &wrongDriverRemovedIter_, this);
            addIOServiceNotifications("quivenPort", notificationPort_, &DriverClient::portAddedCallback,
                                      &portAddedIter_, &DriverClient::portRemovedCallback, &portRemovedIter_, this);
            installingNotifications_ = false;
            if (!refreshRequests_.empty())
                notificationQueue_.async([weak = handle_] {
                    if (auto self = weak.lock())
                        self->processRefresh();
                });
        });
    } else {
        appLog().error("DriverClient: failed to create the IOKit notification port; no device will be found");
    }
    if (!shouldNotify_)
        return;
    // The observation reads the device list with a snapshot, so it must never run on the
    // driver queue: it has a queue of its own.
    prefCloudUserQueue_.emplace(notificationQueue_.label() + ".loggedInUser");
    std::weak_ptr<DriverClient> weak = handle_;
    prefCloudUserObserver_ = AppGroupDefaults::appGroup().observeQuivenLoggedInUser(
        [weak](const std::optional<std::string>&) {
            if (auto self = weak.lock())
                self->loggedInUserChanged();
        },
        *prefCloudUserQueue_);
}

void DriverClient::release(std::shared_ptr<DriverClient> core)
{
    if (!core)
        return;
    const Queue queue = core->notificationQueue_;
    if (queue.isCurrent()) {
        core->teardown();
        return;
    }
    queue.async([core = std::move(core)] { core->teardown(); });
}

void DriverClient::teardown()
{
    notificationQueue_.assertCurrent();
    if (tornDown_)
        return;
    tornDown_ = true;
    prefCloudUserObserver_.cancel();
    // The port first, so nothing new is delivered; then the iterators, so that what is queued
    // already finds its notification gone.
    if (notificationPort_) {
        iok::IONotificationPortDestroy(notificationPort_);
        notificationPort_ = nullptr;
    }
    for (iok::io_iterator_t* iterator : {&deviceAddedIter_, &deviceRemovedIter_, &wrongDriverAddedIter_,
                                         &wrongDriverRemovedIter_, &portAddedIter_, &portRemovedIter_}) {
        if (*iterator != 0)
            iok::IOObjectRelease(*iterator);
        *iterator = 0;
    }
    for (const auto& [service, port] : allPorts_)
        iok::IOObjectRelease(service);
    allPorts_.clear();
    for (Handle service : wrongDriverServicesPrivate_)
        iok::IOObjectRelease(service);
    wrongDriverServicesPrivate_.clear();
    // An attached device client holds itself for its notifications: only its detach lets it go.
    DeviceClients devices = std::move(connectedDevicesPrivate_);
    connectedDevicesPrivate_.clear();
    for (const auto& [fguid, device] : devices)
        device->detach(device->deviceService());
    dropRefreshRequests();
}

const std::map<DriverClient::Handle, DriverPort>& DriverClient::allPorts() const
{
    notificationQueue_.assertCurrent();
    return allPorts_;
}

const DriverClient::DeviceClients& DriverClient::connectedDevicesPrivate() const
{
    notificationQueue_.assertCurrent();
    return connectedDevicesPrivate_;
}

const std::set<DriverClient::Handle>& DriverClient::wrongDriverServicesPrivate() const
{
    notificationQueue_.assertCurrent();
    return wrongDriverServicesPrivate_;
}

std::shared_ptr<UserInterface> DriverClient::uiDelegate() const
{
    std::lock_guard lock(installedMutex_);
    return uiDelegate_.lock();
}

std::shared_ptr<HandoffManager> DriverClient::handoffManager() const
{
    std::lock_guard lock(installedMutex_);
    return handoffManager_;
}

void DriverClient::setUiDelegate(std::weak_ptr<UserInterface> delegate)
{
    std::lock_guard lock(installedMutex_);
    uiDelegate_ = std::move(delegate);
}

void DriverClient::setHandoffManager(std::shared_ptr<HandoffManager> manager)
{
    std::lock_guard lock(installedMutex_);
    handoffManager_ = std::move(manager);
}

void DriverClient::setRegistrationService(std::shared_ptr<RegistrationService> service)
{
    std::vector<std::string> waiting;
    {
        std::lock_guard lock(installedMutex_);
        registrationService_ = service;
        waiting.swap(unrefreshedAttaches_);
    }
    // The devices that attached before any service was there get their refresh now.
    if (service && !waiting.empty())
        Queue::main().async([service, waiting = std::move(waiting)] { service->refreshRegistrationStatuses(waiting); });
}

void DriverClient::refreshAttachedRegistration(const std::string& fguid)
{
    std::shared_ptr<RegistrationService> service;
    {
        std::lock_guard lock(installedMutex_);
        service = registrationService_;
        if (!service) {
            unrefreshedAttaches_.push_back(fguid);
            return;
        }
    }
    service->refreshRegistrationStatusIfNeeded(fguid);
}

std::shared_ptr<RegistrationService> DriverClient::registrationService() const
{
    std::lock_guard lock(installedMutex_);
    return registrationService_;
}

std::vector<std::string> DriverClient::allDevices() const
{
    notificationQueue_.assertNotCurrent();
    return notificationQueue_.syncValue([this] {
        std::vector<std::string> fguids;
        for (const auto& [fguid, device] : connectedDevicesPrivate_)
            fguids.push_back(fguid);
        return fguids;
    });
}

std::vector<std::string> DriverClient::connectedDevices() const
{
    notificationQueue_.assertNotCurrent();
    return notificationQueue_.syncValue([this] {
        std::vector<std::string> fguids;
        for (const auto& [fguid, device] : connectedDevicesPrivate_)
            for (const auto& [cntlid, port] : device->connectedPorts())
                if (port.state() == PortState::PS_QRUN) {
                    fguids.push_back(fguid);
                    break;
                }
        return fguids;
    });
}

void DriverClient::loggedInUserChanged()
{
    std::vector<std::string> fguids = connectedDevices();
    std::weak_ptr<DriverClient> weak = handle_;
    // QCoro tasks run eagerly up to their first suspension: the refresh begins on the main
    // thread, never on the driver queue.
    notificationQueue_.async([weak, fguids = std::move(fguids)] {
        if (weak.expired())
            return;
        Queue::main().async([weak, fguids] {
            auto self = weak.lock();
            if (!self)
                return;
            if (auto service = self->registrationService())
                service->refreshRegistrationStatuses(fguids);
        });
    });
}

}  // namespace quiven
