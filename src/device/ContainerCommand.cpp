/*
 * Checks what a container command needs before anything is sent. startContainerCommand tests the
 * running port first and the container second, so when both are missing the caller hears
 * driverDNE. Either failure runs the completion inside the call, and the caller must then only
 * return.
 */
#include "device/ContainerCommand.h"

#include "device/StopProgram.h"

#include <limits>

namespace quiven {

std::optional<ContainerTarget> findContainer(const DeviceClient& client, const std::string& nguid)
{
    auto it = client.storageDevices().find(nguid);
    if (it == client.storageDevices().end() || !it->second)
        return std::nullopt;
    const auto& nsid = it->second->nsInfo().nsid;
    // The range is tested before the cast: 4294967297 is refused here, while the cast alone would
    // make it 1, another namespace's id.
    if (!nsid || *nsid < 0 || *nsid > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return ContainerTarget{it->second, static_cast<uint32_t>(*nsid)};
}

std::optional<ContainerStart> startContainerCommand(DeviceClient& client, const std::string& nguid,
                                                    const ContainerOpData::Completion& completion)
{
    auto driver = client.driverHandle().lock();
    if (!driver)
        stopProgram("command: no driver handle");
    driver->notificationQueue().assertCurrent();
    auto port = client.runningPort();
    if (!port) {
        completion(std::nullopt, LocalizedError(DriverError::driverDNE));
        return std::nullopt;
    }
    auto target = findContainer(client, nguid);
    if (!target) {
        completion(std::nullopt, LocalizedError(DriverError::containerDNE));
        return std::nullopt;
    }
    return ContainerStart{*port, std::move(*target)};
}

}  // namespace quiven
