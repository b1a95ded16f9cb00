/*
 * Converts a device description in which only vendor and model are required. The other members
 * stay empty when the service leaves them out, and the capacity is handed to its own coder.
 */
#include "cloud/models/DeviceInfoDTO.h"

namespace quiven::json {

Result<DeviceInfoDTO> Coder<DeviceInfoDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    DeviceInfoDTO info;
    QV_TRY(info.vendor, obj.required<std::string>("vendor"));
    QV_TRY(info.model, obj.required<std::string>("model"));
    // A present but empty object is kept: `"capacity": {}` gives a capacity whose six figures are
    // all empty, which does not compare equal to having no capacity.
    QV_TRY(info.capacity, obj.optional<CapacityDTO>("capacity"));
    QV_TRY(info.sku, obj.optional<std::string>("sku"));
    QV_TRY(info.serialNo, obj.optional<std::string>("serial_no"));
    QV_TRY(info.deviceType, obj.optional<int64_t>("device_type"));
    QV_TRY(info.deviceName, obj.optional<std::string>("device_name"));
    QV_TRY(info.fwVersion, obj.optional<std::string>("fw_version"));
    return info;
}

Value Coder<DeviceInfoDTO>::encode(const DeviceInfoDTO& info)
{
    ObjectWriter w;
    w.set("vendor", info.vendor);
    w.set("model", info.model);
    w.setOptional("capacity", info.capacity);
    w.setOptional("sku", info.sku);
    w.setOptional("serial_no", info.serialNo);
    w.setOptional("device_type", info.deviceType);
    w.setOptional("device_name", info.deviceName);
    w.setOptional("fw_version", info.fwVersion);
    return w.take();
}

}  // namespace quiven::json
