// The body of an HTTP 422 reply, for a caller that reads it field by field. Decoded only.
#pragma once

#include <optional>
#include <vector>

#include "cloud/core/CloudAPIValidationItems.h"
#include "json/Json.h"

namespace quiven {

struct CloudAPIValidationError {
    std::optional<std::vector<CloudAPIValidationItems>> detail;  // "detail"

    bool operator==(const CloudAPIValidationError&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::CloudAPIValidationError> {
    static Result<CloudAPIValidationError> decode(const Node& node);
};
