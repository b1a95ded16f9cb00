// The body of the API's HTTP 401 reply. Decoded only.
#pragma once

#include <string>

#include "json/Json.h"

namespace quiven {

struct CloudAPIUnauthorizedError {
    std::string detail;  // "detail"

    bool operator==(const CloudAPIUnauthorizedError&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::CloudAPIUnauthorizedError> {
    static Result<CloudAPIUnauthorizedError> decode(const Node& node);
};
