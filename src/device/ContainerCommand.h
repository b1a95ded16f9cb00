// What every container command of a device client does first and how it sends: the container
// looked up by GUID with its namespace id as the 32 bits the commands carry, and one command
// with a ContainerOpData context along the command road.
#pragma once

#include "device/CommandRoad.h"
#include "device/ContainerOpData.h"
#include "device/DeviceClient.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quiven {

// A text argument of the library: none for an absent text.
inline const char* optionalText(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

struct ContainerTarget {
    std::shared_ptr<StorageDevice> device;
    uint32_t nsid = 0;
};

// The storage device under the GUID and its namespace id; none when either is missing or the
// id does not fit in unsigned 32 bits (such a record names no namespace the device can have).
std::optional<ContainerTarget> findContainer(const DeviceClient& client, const std::string& nguid);

// Sends one container command: `call(cntlid, context, value)` starts the library's command.
// Without a running port (or on the given one) as CommandRoad::run.
template <class Call>
void runContainerOp(DeviceClient& client, ContainerOp kind, const std::string& nguid,
                    const ContainerOpData::Completion& completion, Call&& call, const DriverPort* port = nullptr)
{
    CommandRoad::run<ContainerOpData>(
        client, completion,
        [&](std::shared_ptr<DeviceClient> self, const ContainerOpData::Completion& c) {
            return makeContainerOpData(self, kind, nguid, c);
        },
        [&](const DriverPort& p, ContainerOpData& data, void* value) { call(p.cntlid(), data, value); }, port);
}

// The front half of a container command: the driver client's queue, a running port and the
// container. On failure the completion has run with driverDNE or containerDNE and nothing is
// returned.
struct ContainerStart {
    DriverPort port;
    ContainerTarget target;
};
std::optional<ContainerStart> startContainerCommand(DeviceClient& client, const std::string& nguid,
                                                    const ContainerOpData::Completion& completion);

}  // namespace quiven
