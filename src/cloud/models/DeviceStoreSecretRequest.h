// The body that stores a device secret; the device id and the secret's name go into the path.
// The text must be standard base64 of UTF-8 bytes for the applications to read it back.
#pragma once

#include "json/Json.h"

#include <string>

namespace quiven {

struct DeviceStoreSecretRequest {
    std::string secretBytes;  // "secret_bytes", carried unchanged

    bool operator==(const DeviceStoreSecretRequest&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::DeviceStoreSecretRequest> {
    static Result<quiven::DeviceStoreSecretRequest> decode(const Node& n);
    static Value encode(const quiven::DeviceStoreSecretRequest& request);
};
