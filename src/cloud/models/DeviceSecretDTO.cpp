/*
 * Converts a stored secret between JSON and its struct, with all three keys required. The base64
 * text is not decoded or checked here, so a malformed one only shows when someone reads it.
 */
#include "cloud/models/DeviceSecretDTO.h"

namespace quiven::json {

Result<DeviceSecretDTO> Coder<DeviceSecretDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    DeviceSecretDTO secret;
    QV_TRY(secret.deviceId, obj.required<std::string>("device_id"));
    QV_TRY(secret.secretKey, obj.required<std::string>("secret_key"));
    QV_TRY(secret.secretBytes, obj.required<std::string>("secret_bytes"));
    return secret;
}

Value Coder<DeviceSecretDTO>::encode(const DeviceSecretDTO& secret)
{
    ObjectWriter w;
    w.set("device_id", secret.deviceId);
    w.set("secret_key", secret.secretKey);
    w.set("secret_bytes", secret.secretBytes);
    return w.take();
}

}  // namespace quiven::json
