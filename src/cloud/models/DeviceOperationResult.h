// The outcome of one operation on a list of devices: the entries that succeeded and those that
// failed, passed through as the service sends them.
#pragma once

#include <string>
#include <vector>

#include "json/Json.h"

namespace quiven {

struct DeviceOperationResult {
    std::vector<std::string> success;               // "success"
    std::vector<std::vector<std::string>> failure;  // "failure"

    bool operator==(const DeviceOperationResult&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::DeviceOperationResult> {
    static Result<quiven::DeviceOperationResult> decode(const Node& n);
    static Value encode(const quiven::DeviceOperationResult& result);
};
