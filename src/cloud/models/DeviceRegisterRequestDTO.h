// The body that registers a device with the signed-in user's organisation: the device's identity
// token and, optionally, what a change request can carry.
#pragma once

#include "cloud/models/DeviceInfoDTO.h"

#include <optional>
#include <string>
#include <vector>

namespace quiven {

struct DeviceRegisterRequestDTO {
    std::string deviceAuth;                   // "device_id_auth_token"
    std::optional<std::string> deviceName;    // "device_name"
    std::optional<DeviceInfoDTO> deviceInfo;  // "device_info"
    std::optional<std::string> targetFguid;   // "target_fguid", a device GUID
    std::optional<std::vector<std::string>> tags;

    bool operator==(const DeviceRegisterRequestDTO&) const = default;
};

}  // namespace quiven

// After the token, the members are read and written as a `DeviceModifyRequestDTO`'s.
template <>
struct quiven::json::Coder<quiven::DeviceRegisterRequestDTO> {
    static Result<quiven::DeviceRegisterRequestDTO> decode(const Node& n);
    static Value encode(const quiven::DeviceRegisterRequestDTO& request);
};
