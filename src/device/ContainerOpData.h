// The request context of the container commands (ContainerOp): the device and container
// GUIDs, the kind, and one page in which create leaves the new disk's BSD name.
#pragma once

#include "deviceapi/DriverError.h"
#include "deviceapi/LocalizedError.h"
#include "device/ContainerOp.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quiven {

class DeviceClient;

class ContainerOpData {
public:
    using Completion = std::function<void(std::optional<std::string>, std::optional<LocalizedError>)>;

    // Makes dataOutput: one zeroed page, dataSize its size.
    ContainerOpData(std::shared_ptr<DeviceClient> self, std::string fguid, std::string nguid, ContainerOp kind,
                    Completion completion);
    static void reject(const Completion& completion, const DeviceClient&, DriverError error)
    {
        completion(std::nullopt, error);
    }

    std::shared_ptr<DeviceClient> dataSelf;
    std::string dataFGUID;
    std::string dataNGUID;
    ContainerOp dataKind;
    void* dataOutput = nullptr;
    size_t dataSize = 0;
    Completion dataCompletion;
};

// The context of a container command of the client's device: create passes an empty GUID.
std::shared_ptr<ContainerOpData> makeContainerOpData(const std::shared_ptr<DeviceClient>& client, ContainerOp kind,
                                                     std::string nguid, ContainerOpData::Completion completion);

// The completion function. An attach leaves the container's busy state at donotretry after
// "missing key data" and at idle otherwise, a detach at idle, a refused delete or terminate at
// idle, before the caller hears of it; a
// success reaches the caller only once the driver client has processed a refresh of the
// device's pages, with the new disk's BSD name for create (its text up to the first zero byte
// of the page; none when it is empty or fills the page unterminated).
void containerOpDone(void* context, uint32_t cdw0, uint16_t status);

}  // namespace quiven
