// One device directly on a Thunderbolt bus of the host, with what is listed beneath it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "faults/FaultCheckable.h"
#include "faults/thunderbolt/ReceptacleTag.h"
#include "faults/thunderbolt/UpstreamItem.h"

namespace quiven {

struct Item {
    std::optional<std::vector<UpstreamItem>> upstreamItems;   // "_items"
    std::string name;                                         // "_name"
    std::string deviceNameKey;                                // "device_name_key"
    std::optional<std::string> domainUUIDKey;                 // "domain_uuid_key"
    std::optional<ReceptacleTag> receptacle2_Tag;             // "receptacle_2_tag"
    std::optional<ReceptacleTag> receptacleUpstreamAmbiguousTag;  // "receptacle_upstream_ambiguous_tag"
    std::string vendorNameKey;                                // "vendor_name_key"

    // The name the desktop enclosure shows on the bus; only such items are checked.
    static constexpr std::string_view kDesktopEnclosureName = "Dorvex";
    // The name is exactly the desktop enclosure's (whole text, same case).
    bool isDesktopEnclosure() const { return name == kDesktopEnclosureName; }

    // The upstream-link check, built once on first use.
    static const std::vector<FaultCheck<Item>>& checks();
    // The link towards the host is known and below full speed: "host.port_training" (no data).
    static std::optional<FaultInfo> upstreamLinkCheck(const Item& item);
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::Item> {
    static Result<quiven::Item> decode(const Node& n);
};
