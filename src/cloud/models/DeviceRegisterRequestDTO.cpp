/*
 * Converts a registration body by handling the token itself and leaving the rest to the change
 * request's coder, so both bodies share one set of keys.
 */
#include "cloud/models/DeviceRegisterRequestDTO.h"

#include "cloud/models/DeviceModifyRequestDTO.h"

namespace quiven::json {

Result<DeviceRegisterRequestDTO> Coder<DeviceRegisterRequestDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    QV_TRY(auto deviceAuth, obj.required<std::string>("device_id_auth_token"));
    // Reads the same node a second time, since the shared members lie beside the token and not in
    // a nested object.
    QV_TRY(auto rest, decodeNode<DeviceModifyRequestDTO>(n));
    // Members are filled by position, so this order must follow the struct's declaration.
    return DeviceRegisterRequestDTO{std::move(deviceAuth), std::move(rest.deviceName), std::move(rest.deviceInfo),
                                    std::move(rest.targetFguid), std::move(rest.tags)};
}

Value Coder<DeviceRegisterRequestDTO>::encode(const DeviceRegisterRequestDTO& request)
{
    ObjectWriter w;
    w.set("device_id_auth_token", request.deviceAuth);
    Value out = w.take();
    const Value rest = encodeValue(
        DeviceModifyRequestDTO{request.deviceName, request.deviceInfo, request.targetFguid, request.tags});
    // Copies the shared members up to the token's level; with none given, the token stands alone.
    for (auto it = rest.begin(); it != rest.end(); ++it)
        out[it.key()] = *it;
    return out;
}

}  // namespace quiven::json
