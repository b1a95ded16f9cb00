/*
 * Converts a change request in which every member is optional, so an empty object decodes too. The
 * registration coder reuses this one for the members the two bodies share.
 */
#include "cloud/models/DeviceModifyRequestDTO.h"

namespace quiven::json {

Result<DeviceModifyRequestDTO> Coder<DeviceModifyRequestDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    DeviceModifyRequestDTO request;
    QV_TRY(request.deviceName, obj.optional<std::string>("device_name"));
    QV_TRY(request.deviceInfo, obj.optional<DeviceInfoDTO>("device_info"));
    QV_TRY(request.targetFguid, obj.optional<std::string>("target_fguid"));
    // An empty list is not the same as no list: `"tags": []` gives a present, empty vector, and a
    // missing key gives none.
    QV_TRY(request.tags, obj.optional<std::vector<std::string>>("tags"));
    return request;
}

Value Coder<DeviceModifyRequestDTO>::encode(const DeviceModifyRequestDTO& request)
{
    ObjectWriter w;
    w.setOptional("device_name", request.deviceName);
    w.setOptional("device_info", request.deviceInfo);
    w.setOptional("target_fguid", request.targetFguid);
    w.setOptional("tags", request.tags);
    return w.take();
}

}  // namespace quiven::json
