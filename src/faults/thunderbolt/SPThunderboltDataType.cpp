/*
 * Decodes one bus with its devices and looks for two cabling faults among the desktop enclosures
 * directly on it. The two checks read the decoded bus independently, so one, both or neither may
 * raise a fault. A bus whose device list is absent raises neither.
 */
#include "faults/thunderbolt/SPThunderboltDataType.h"

#include "platform/oslog/Immortal.h"

#include <algorithm>

namespace quiven {

const std::vector<FaultCheck<SPThunderboltDataType>>& SPThunderboltDataType::checks()
{
    static const platform::oslog::Immortal<std::vector<FaultCheck<SPThunderboltDataType>>> list(std::vector<FaultCheck<SPThunderboltDataType>>{&SPThunderboltDataType::sharedBusCheck,
                                                                     &SPThunderboltDataType::openReceptacleCheck});
    return *list;
}

std::optional<FaultInfo> SPThunderboltDataType::sharedBusCheck(const SPThunderboltDataType& bus)
{
    if (!bus.items)
        return std::nullopt;
    // Devices listed beneath an item are not counted, because they sit in that item's own list.
    const auto enclosures = std::count_if(bus.items->begin(), bus.items->end(),
                                          [](const Item& item) { return item.isDesktopEnclosure(); });
    // Names "Dorvex", "Other", "Dorvex" give a count of 2 and raise the fault; a single enclosure
    // does not.
    if (enclosures < 2)
        return std::nullopt;
    return hostFault(FaultEventName::host_port_tbt, FaultPriority::medium);
}

std::optional<FaultInfo> SPThunderboltDataType::openReceptacleCheck(const SPThunderboltDataType& bus)
{
    if (!bus.items)
        return std::nullopt;
    // All conditions must hold for the same item, and the optional tag is tested before it is
    // read. Status "receptacle_no_devices" with "Up to 20 Gb/s" counts as open, but with "Up to 40
    // Gb/s" it does not.
    const bool open = std::any_of(bus.items->begin(), bus.items->end(), [](const Item& item) {
        return item.isDesktopEnclosure() && item.receptacle2_Tag && item.receptacle2_Tag->isEmpty() &&
               !item.receptacle2_Tag->isFullSpeed();
    });
    if (!open)
        return std::nullopt;
    return hostFault(FaultEventName::host_bad_cabling, FaultPriority::medium);
}

}  // namespace quiven

namespace quiven::json {

Result<SPThunderboltDataType> Coder<SPThunderboltDataType>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    SPThunderboltDataType bus;
    QV_TRY(bus.items, obj.optional<std::vector<Item>>("_items"));
    QV_TRY(bus.name, obj.required<std::string>("_name"));
    QV_TRY(bus.deviceNameKey, obj.required<std::string>("device_name_key"));
    QV_TRY(bus.domainUUIDKey, obj.required<std::string>("domain_uuid_key"));
    QV_TRY(bus.receptacle1_Tag, obj.optional<ReceptacleTag>("receptacle_1_tag"));
    QV_TRY(bus.receptacle2_Tag, obj.optional<ReceptacleTag>("receptacle_2_tag"));
    QV_TRY(bus.vendorNameKey, obj.required<std::string>("vendor_name_key"));
    return bus;
}

}  // namespace quiven::json
