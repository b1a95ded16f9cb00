/*
 * Converts the one-key body of a store request. Its text is not checked for base64 in either
 * direction; the caller must have encoded it already.
 */
#include "cloud/models/DeviceStoreSecretRequest.h"

namespace quiven::json {

Result<DeviceStoreSecretRequest> Coder<DeviceStoreSecretRequest>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    DeviceStoreSecretRequest request;
    QV_TRY(request.secretBytes, obj.required<std::string>("secret_bytes"));
    return request;
}

Value Coder<DeviceStoreSecretRequest>::encode(const DeviceStoreSecretRequest& request)
{
    ObjectWriter w;
    w.set("secret_bytes", request.secretBytes);
    return w.take();
}

}  // namespace quiven::json
