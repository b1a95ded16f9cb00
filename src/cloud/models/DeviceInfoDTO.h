// The description of one device that registration, changes and the device details carry.
#pragma once

#include "cloud/models/CapacityDTO.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quiven {

struct DeviceInfoDTO {
    std::string vendor;
    std::string model;
    std::optional<CapacityDTO> capacity;
    std::optional<std::string> sku;
    std::optional<std::string> serialNo;    // "serial_no"
    std::optional<int64_t> deviceType;      // "device_type"
    std::optional<std::string> deviceName;  // "device_name"
    std::optional<std::string> fwVersion;   // "fw_version"

    bool operator==(const DeviceInfoDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::DeviceInfoDTO> {
    static Result<quiven::DeviceInfoDTO> decode(const Node& n);
    static Value encode(const quiven::DeviceInfoDTO& info);
};
