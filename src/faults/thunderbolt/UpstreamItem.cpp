/*
 * Decodes one device listed beneath another. The domain may be absent, and the looped-cabling
 * check then passes the entry over; the other three keys must be present.
 */
#include "faults/thunderbolt/UpstreamItem.h"

namespace quiven::json {

Result<UpstreamItem> Coder<UpstreamItem>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    UpstreamItem item;
    QV_TRY(item.name, obj.required<std::string>("_name"));
    QV_TRY(item.deviceNameKey, obj.required<std::string>("device_name_key"));
    QV_TRY(item.domainUUIDKey, obj.optional<std::string>("domain_uuid_key"));
    QV_TRY(item.vendorNameKey, obj.required<std::string>("vendor_name_key"));
    return item;
}

}  // namespace quiven::json
