/*
 * Decodes one device entry of a bus and raises a fault when its link towards the host is reported
 * below full speed. The check reads nothing but the upstream receptacle tag, which the decoder
 * fills from an optional key, so an entry without that key still decodes but cannot raise the
 * fault.
 */
#include "faults/thunderbolt/Item.h"

#include "platform/oslog/Immortal.h"

namespace quiven {

const std::vector<FaultCheck<Item>>& Item::checks()
{
    static const platform::oslog::Immortal<std::vector<FaultCheck<Item>>> list(std::vector<FaultCheck<Item>>{&Item::upstreamLinkCheck});
    return *list;
}

// The device's name is not tested here, so the caller must pick which items to ask.
std::optional<FaultInfo> Item::upstreamLinkCheck(const Item& item)
{
    // An absent tag leaves the speed unknown and raises nothing; "Up to 20 Gb/s" goes on to the
    // fault.
    if (!item.receptacleUpstreamAmbiguousTag || item.receptacleUpstreamAmbiguousTag->isFullSpeed())
        return std::nullopt;
    return hostFault(FaultEventName::host_port_training, FaultPriority::medium);
}

}  // namespace quiven

namespace quiven::json {

Result<Item> Coder<Item>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    Item item;
    QV_TRY(item.upstreamItems, obj.optional<std::vector<UpstreamItem>>("_items"));
    QV_TRY(item.name, obj.required<std::string>("_name"));
    QV_TRY(item.deviceNameKey, obj.required<std::string>("device_name_key"));
    QV_TRY(item.domainUUIDKey, obj.optional<std::string>("domain_uuid_key"));
    QV_TRY(item.receptacle2_Tag, obj.optional<ReceptacleTag>("receptacle_2_tag"));
    QV_TRY(item.receptacleUpstreamAmbiguousTag, obj.optional<ReceptacleTag>("receptacle_upstream_ambiguous_tag"));
    QV_TRY(item.vendorNameKey, obj.required<std::string>("vendor_name_key"));
    return item;
}

}  // namespace quiven::json
