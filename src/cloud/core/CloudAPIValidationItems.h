// One problem of a request that failed validation (HTTP 422). Decoded only.
#pragma once

#include <string>
#include <vector>

#include "json/Json.h"

namespace quiven {

struct CloudAPIValidationItems {
    std::vector<std::string> location;  // "loc": the path of the offending field
    std::string message;                // "msg"
    std::string type;                   // "type"

    bool operator==(const CloudAPIValidationItems&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::CloudAPIValidationItems> {
    static Result<CloudAPIValidationItems> decode(const Node& node);
};
