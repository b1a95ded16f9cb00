// One container (an NVMe namespace of the device) as the cloud service records it; the list of a
// device's containers is a JSON array of these.
#pragma once

#include "json/Json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quiven {

struct DeviceContainerDTO {
    std::string fguid;      // the device GUID
    std::string cloudGuid;  // "cloud_guid"
    std::string localGuid;  // "local_guid"
    int64_t nsid = 0;
    int64_t lbaFormat = 0;       // "lba_format"
    int64_t protectionType = 0;  // "protection_type"
    int64_t physicalSize = 0;    // "physical_size"
    int64_t logicalSize = 0;     // "logical_size"
    int64_t allocatedSize = 0;   // "allocated_size"
    std::optional<std::string> name;
    bool hidden = false;

    bool operator==(const DeviceContainerDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::DeviceContainerDTO> {
    static Result<quiven::DeviceContainerDTO> decode(const Node& n);
    static Value encode(const quiven::DeviceContainerDTO& container);
};
