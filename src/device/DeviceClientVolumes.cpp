// Eject and mount of a container's volumes by GUID. A disk eject that the host refuses is
// followed by a flush of the namespace on the device, so that the device lets go of it.
#include "device/DeviceClient.h"

#include "device/ContainerCommand.h"
#include "driver/DriverInterface.h"
#include "foundation/host/AppLog.h"

#include <fmt/format.h>

namespace quiven {

void DeviceClient::ejectContainer(const std::string& nguid, bool force, TextCompletion completion)
{
    // The method and the group's notification both run on queue_, so the client's state is read
    // there before and after the eject.
    queue_.assertCurrent();
    auto port = runningPort();
    if (!port) {
        completion(std::nullopt, LocalizedError(DriverError::driverDNE));
        return;
    }
    auto target = findContainer(*this, nguid);
    if (!target) {
        completion(std::nullopt, LocalizedError(DriverError::containerDNE));
        return;
    }
    // The eject callback writes this and the notification reads it, both possibly after this
    // method has returned, hence the shared ownership.
    auto failure = std::make_shared<std::optional<StorageError>>();
    platform::dispatch::Group group;
    // Entering before the eject starts keeps the notification from firing early. The callback
    // stores its error before it leaves the group, so the notification sees the final outcome.
    group.enter();
    target->device->ejectAllVolumes(force, [failure, group](std::optional<StorageError> error) {
        if (error) {
            appLog().log(fmt::format("eject failed: {}", error->localizedDescription()));
            *failure = std::move(error);
        }
        group.leave();
    });
    // The weak reference means that a pending eject does not keep the client alive. If the client
    // is gone by then, the caller gets deviceDNE, whatever the eject's outcome.
    group.notify(queue_, [weak = weak_from_this(), failure, port = *port, nsid = target->nsid, nguid, completion] {
        auto self = weak.lock();
        if (!self) {
            completion(std::nullopt, LocalizedError(DriverError::deviceDNE));
            return;
        }
        if (!*failure) {
            completion(std::nullopt, std::nullopt);
            return;
        }
        // The flush is tried for an ejectFailed error and a user client version of at least 1.
        // Another kind, such as unmountFailed, goes straight to the caller.
        if ((*failure)->kind() != StorageError::Case::ejectFailed || self->userClientVersion_ < 1) {
            completion(std::nullopt, LocalizedError(**failure));
            return;
        }
        appLog().log(fmt::format("flush container {} after eject failure\n", nguid));
        // From here the completion reports the result of the flush; the eject error itself remains
        // only in the log.
        runContainerOp(
            *self, ContainerOp::flush, nguid, completion,
            [&](uint16_t cntlid, ContainerOpData&, void* value) {
                driver_cmd_eject_container(self->connectHandle_, cntlid, nsid, nguid.c_str(), containerOpDone, value);
            },
            &port);
    });
}

void DeviceClient::mountContainer(const std::string& nguid, ErrorCompletion completion)
{
    queue_.assertCurrent();
    // Mounting is left to the host, so no running port is required, just a known container.
    auto it = storageDevices_.find(nguid);
    if (it == storageDevices_.end() || !it->second) {
        completion(LocalizedError(DriverError::containerDNE));
        return;
    }
    auto failure = std::make_shared<std::optional<StorageError>>();
    platform::dispatch::Group group;
    group.enter();
    it->second->mountAllVolumes([failure, group](std::optional<StorageError> error) {
        if (error) {
            appLog().log(fmt::format("mount failed: {}", error->localizedDescription()));
            *failure = std::move(error);
        }
        group.leave();
    });
    // The client is not captured, so the completion runs even if the client has gone in the
    // meantime.
    group.notify(queue_, [failure, completion] {
        completion(*failure ? std::optional<LocalizedError>(LocalizedError(**failure)) : std::nullopt);
    });
}

}  // namespace quiven
