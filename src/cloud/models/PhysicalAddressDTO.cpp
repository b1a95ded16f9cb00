/*
 * Converts a postal address to and from a flat JSON object. Decoding fills a local record key by
 * key and hands it out only when each step has succeeded, so a caller gets a complete address or
 * an error.
 */
#include "cloud/models/PhysicalAddressDTO.h"

namespace quiven::json {

Result<PhysicalAddressDTO> Coder<PhysicalAddressDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    PhysicalAddressDTO address;
    QV_TRY(address.streetAddr1, obj.required<std::string>("street_addr_1"));
    // Absence is kept as an empty optional, distinct from a line that is present but blank.
    QV_TRY(address.streetAddr2, obj.optional<std::string>("street_addr_2"));
    QV_TRY(address.city, obj.required<std::string>("city"));
    QV_TRY(address.province, obj.required<std::string>("province"));
    QV_TRY(address.postalCode, obj.required<std::string>("postal_code"));
    QV_TRY(address.country, obj.required<std::string>("country"));
    return address;
}

Value Coder<PhysicalAddressDTO>::encode(const PhysicalAddressDTO& address)
{
    ObjectWriter w;
    w.set("street_addr_1", address.streetAddr1);
    // Leaves the key out when there is no second line, which decoding accepts.
    w.setOptional("street_addr_2", address.streetAddr2);
    w.set("city", address.city);
    w.set("province", address.province);
    w.set("postal_code", address.postalCode);
    w.set("country", address.country);
    return w.take();
}

}  // namespace quiven::json
