/*
 * Resolves the text of a request to one of the device's containers, trying it as a GUID before a
 * disk name.
 */
#include "sim/commands/HostSide.h"

#include "sim/model/Guid.h"
#include "sim/model/Model.h"

namespace sim {

Namespace* namespaceNamed(Device& device, HostSide& host, const std::string& named)
{
    if (named.empty())
        return nullptr;
    if (auto bytes = guidDeviceBytes(named)) {
        for (auto& ns : device.namespaces)
            if (guidDeviceBytes(ns.nguid) == bytes)
                return &ns;
        return nullptr;
    }
    Namespace* ns = host.namespaceOfDisk(named);
    // The host's answer counts only when it is one of this device's containers; null matches none.
    for (auto& own : device.namespaces)
        if (&own == ns)
            return ns;
    return nullptr;
}

}  // namespace sim
