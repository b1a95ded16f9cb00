// One named secret of a registered device, as the service returns it. The secret's bytes stay
// the base64 text the service sent; reading them is for whoever needs the secret.
#pragma once

#include "json/Json.h"

#include <string>

namespace quiven {

struct DeviceSecretDTO {
    std::string deviceId;     // "device_id"
    std::string secretKey;    // "secret_key", e.g. "ADMIN_RECOVERY_CODE"
    std::string secretBytes;  // "secret_bytes", base64

    bool operator==(const DeviceSecretDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::DeviceSecretDTO> {
    static Result<quiven::DeviceSecretDTO> decode(const Node& n);
    static Value encode(const quiven::DeviceSecretDTO& secret);
};
