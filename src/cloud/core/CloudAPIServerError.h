// The error body of the cloud service and of its sign-in service. Decoded only.
#pragma once

#include <optional>
#include <string>

#include "json/Json.h"

namespace quiven {

struct CloudAPIServerError {
    std::string errorClass;                  // "error_class": the server's error name
    std::string error;                       // "error"
    std::string description;                 // "error_description": the human-readable text
    std::optional<std::string> redirectURI;  // "error_uri"
    std::optional<std::string> state;        // "state"

    bool operator==(const CloudAPIServerError&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::CloudAPIServerError> {
    static Result<CloudAPIServerError> decode(const Node& node);
};
