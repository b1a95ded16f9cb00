// A user's contact methods. The record has no keys of its own: its whole JSON value is one flat
// object of text members, read and written as the map.
#pragma once

#include "json/Json.h"

#include <map>
#include <string>

namespace quiven {

struct UserContactMethodsDTO {
    std::map<std::string, std::string> properties;

    bool operator==(const UserContactMethodsDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::UserContactMethodsDTO> {
    static Result<quiven::UserContactMethodsDTO> decode(const Node& n);
    static Value encode(const quiven::UserContactMethodsDTO& methods);
};
