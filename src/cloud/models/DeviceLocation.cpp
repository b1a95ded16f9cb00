/*
 * Converts a location record whose three keys are all required. The coordinates are neither parsed
 * nor range-checked, so their digits survive unchanged: "52.10" does not turn into 52.1.
 */
#include "cloud/models/DeviceLocation.h"

namespace quiven::json {

Result<DeviceLocation> Coder<DeviceLocation>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    DeviceLocation location;
    QV_TRY(location.lat, obj.required<std::string>("lat"));
    QV_TRY(location.long_, obj.required<std::string>("long"));
    QV_TRY(location.lastUpdatedTs, obj.required<int64_t>("last_updated_ts"));
    return location;
}

Value Coder<DeviceLocation>::encode(const DeviceLocation& location)
{
    ObjectWriter w;
    w.set("lat", location.lat);
    w.set("long", location.long_);
    w.set("last_updated_ts", location.lastUpdatedTs);
    return w.take();
}

}  // namespace quiven::json
