// One Thunderbolt bus (host controller) of the computer and the devices directly on it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "faults/FaultCheckable.h"
#include "faults/thunderbolt/Item.h"
#include "faults/thunderbolt/ReceptacleTag.h"

namespace quiven {

struct SPThunderboltDataType {
    std::optional<std::vector<Item>> items;         // "_items"
    std::string name;                               // "_name"
    std::string deviceNameKey;                      // "device_name_key"
    std::string domainUUIDKey;                      // "domain_uuid_key"
    std::optional<ReceptacleTag> receptacle1_Tag;   // "receptacle_1_tag"
    std::optional<ReceptacleTag> receptacle2_Tag;   // "receptacle_2_tag"
    std::string vendorNameKey;                      // "vendor_name_key"

    // The shared-bus check, then the open-receptacle check; built once on first use.
    static const std::vector<FaultCheck<SPThunderboltDataType>>& checks();
    // Two or more desktop enclosures directly on the bus: "host.port_tbt".
    static std::optional<FaultInfo> sharedBusCheck(const SPThunderboltDataType& bus);
    // A desktop enclosure on the bus whose receptacle 2 is empty and below full speed:
    // "host.bad_cabling" (one, however many enclosures show it).
    static std::optional<FaultInfo> openReceptacleCheck(const SPThunderboltDataType& bus);
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::SPThunderboltDataType> {
    static Result<quiven::SPThunderboltDataType> decode(const Node& n);
};
