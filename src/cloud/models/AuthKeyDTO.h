// A project's auth key as the service hands it out; provisioning passes the text to the device's
// project-create command unchanged.
#pragma once

#include "json/Json.h"

#include <string>

namespace quiven {

struct AuthKeyDTO {
    std::string authkey;  // may be empty

    bool operator==(const AuthKeyDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::AuthKeyDTO> {
    static Result<quiven::AuthKeyDTO> decode(const Node& n);
    static Value encode(const quiven::AuthKeyDTO& key);
};
