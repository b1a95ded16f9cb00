// The host's Thunderbolt topology as the system profiler reports it ("-json
// SPThunderboltDataType"): the buses, the devices on them and what is listed beneath those.
// Only what the cabling checks read is kept; a required key missing or null at any level, or a
// value of the wrong kind, fails the whole document. Keys not listed are ignored.
#pragma once

#include <optional>
#include <vector>

#include "faults/FaultCheckable.h"
#include "faults/thunderbolt/SPThunderboltDataType.h"

namespace quiven {

struct ThunderboltData {
    std::vector<SPThunderboltDataType> spThunderboltDataType;  // "SPThunderboltDataType"

    // The looped-cabling check, built once on first use.
    static const std::vector<FaultCheck<ThunderboltData>>& checks();
    // A device listed beneath a desktop enclosure on any bus carries the domain UUID of one of
    // the host's buses (the enclosure is cabled back into the host): "host.bad_cabling", one
    // however many entries match.
    static std::optional<FaultInfo> loopedCablingCheck(const ThunderboltData& topology);
};

// Every cabling fault of the topology: the topology's own, then per bus in order the bus's and
// those of its first desktop enclosure. None when there are none.
std::optional<std::vector<FaultInfo>> thunderboltFaults(const ThunderboltData& topology);

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::ThunderboltData> {
    static Result<quiven::ThunderboltData> decode(const Node& n);
};
