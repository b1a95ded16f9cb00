// The service's answer when devices are added to or removed from a project. Both halves are
// required, also in the answer to a request that only added or only removed devices.
#pragma once

#include "cloud/models/DeviceOperationResult.h"
#include "json/Json.h"

namespace quiven {

struct ProjectDeviceOperationDTO {
    DeviceOperationResult addedDevices;    // "added_devices"
    DeviceOperationResult removedDevices;  // "removed_devices"

    bool operator==(const ProjectDeviceOperationDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::ProjectDeviceOperationDTO> {
    static Result<quiven::ProjectDeviceOperationDTO> decode(const Node& n);
    static Value encode(const quiven::ProjectDeviceOperationDTO& operation);
};
