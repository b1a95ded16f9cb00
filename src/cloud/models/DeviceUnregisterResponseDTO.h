// The answer to unregistering a device. "serial_no" is `serialNumber` here.
#pragma once

#include "json/Json.h"

#include <string>

namespace quiven {

struct DeviceUnregisterResponseDTO {
    std::string serialNumber;  // "serial_no"
    bool unregistered = false;

    bool operator==(const DeviceUnregisterResponseDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::DeviceUnregisterResponseDTO> {
    static Result<quiven::DeviceUnregisterResponseDTO> decode(const Node& n);
    static Value encode(const quiven::DeviceUnregisterResponseDTO& response);
};
