/*
 * Decodes the whole report and gathers the faults of topology, buses and enclosures into one flat
 * list. Each level brings its own list of checks, and the order in which the levels are asked is
 * the order of the result. The looped-cabling check belongs to the topology because it compares
 * devices on one bus with the domains of all buses.
 */
#include "faults/thunderbolt/ThunderboltData.h"

#include "platform/oslog/Immortal.h"

#include <algorithm>
#include <set>
#include <string>

namespace quiven {

namespace {

void append(std::vector<FaultInfo>& to, std::optional<std::vector<FaultInfo>> faults)
{
    // The argument is held by value, so its faults can be moved out; an absent list adds nothing.
    if (faults)
        to.insert(to.end(), std::make_move_iterator(faults->begin()), std::make_move_iterator(faults->end()));
}

}  // namespace

const std::vector<FaultCheck<ThunderboltData>>& ThunderboltData::checks()
{
    static const platform::oslog::Immortal<std::vector<FaultCheck<ThunderboltData>>> list(std::vector<FaultCheck<ThunderboltData>>{&ThunderboltData::loopedCablingCheck});
    return *list;
}

std::optional<FaultInfo> ThunderboltData::loopedCablingCheck(const ThunderboltData& topology)
{
    // Every bus's domain is collected before any device is examined, since an enclosure on the
    // first bus may lead back into a later one: with buses A and B, an entry with domain B beneath
    // an enclosure on A matches.
    std::set<std::string> domains;
    for (const auto& bus : topology.spThunderboltDataType)
        domains.insert(bus.domainUUIDKey);
    for (const auto& bus : topology.spThunderboltDataType) {
        if (!bus.items)
            continue;
        for (const auto& item : *bus.items) {
            if (!item.isDesktopEnclosure() || !item.upstreamItems)
                continue;
            // An entry without a domain cannot be matched and is passed over.
            for (const auto& beneath : *item.upstreamItems)
                if (beneath.domainUUIDKey && domains.count(*beneath.domainUUIDKey))
                    return hostFault(FaultEventName::host_bad_cabling, FaultPriority::medium);
        }
    }
    return std::nullopt;
}

std::optional<std::vector<FaultInfo>> thunderboltFaults(const ThunderboltData& topology)
{
    std::vector<FaultInfo> faults;
    append(faults, checkForFaults(topology, ThunderboltData::checks()));
    for (const auto& bus : topology.spThunderboltDataType) {
        append(faults, checkForFaults(bus, SPThunderboltDataType::checks()));
        if (!bus.items)
            continue;
        // Only the first enclosure of a bus is asked about its upstream link.
        auto first = std::find_if(bus.items->begin(), bus.items->end(),
                                  [](const Item& item) { return item.isDesktopEnclosure(); });
        // A bus may hold devices but no enclosure; the end iterator must not be dereferenced.
        if (first != bus.items->end())
            append(faults, checkForFaults(*first, Item::checks()));
    }
    if (faults.empty())
        return std::nullopt;
    return faults;
}

}  // namespace quiven

namespace quiven::json {

Result<ThunderboltData> Coder<ThunderboltData>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    ThunderboltData topology;
    QV_TRY(topology.spThunderboltDataType, obj.required<std::vector<SPThunderboltDataType>>("SPThunderboltDataType"));
    return topology;
}

}  // namespace quiven::json
