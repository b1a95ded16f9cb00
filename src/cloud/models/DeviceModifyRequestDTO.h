// The body that changes a registered device; only the fields given are sent (a rename carries
// the name alone).
#pragma once

#include "cloud/models/DeviceInfoDTO.h"

#include <optional>
#include <string>
#include <vector>

namespace quiven {

struct DeviceModifyRequestDTO {
    std::optional<std::string> deviceName;   // "device_name"
    std::optional<DeviceInfoDTO> deviceInfo;  // "device_info"
    std::optional<std::string> targetFguid;  // "target_fguid", a device GUID
    std::optional<std::vector<std::string>> tags;

    bool operator==(const DeviceModifyRequestDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::DeviceModifyRequestDTO> {
    static Result<quiven::DeviceModifyRequestDTO> decode(const Node& n);
    static Value encode(const quiven::DeviceModifyRequestDTO& request);
};
