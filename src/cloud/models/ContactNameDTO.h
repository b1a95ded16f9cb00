// A person's name as the organisation and user records carry it. Both names may be missing in
// what the service sends; a name made here from a form always has both, empty ones included.
#pragma once

#include "json/Json.h"

#include <optional>
#include <string>

namespace quiven {

struct ContactNameDTO {
    std::optional<std::string> firstName;  // "first_name"
    std::optional<std::string> lastName;   // "last_name"

    bool operator==(const ContactNameDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::ContactNameDTO> {
    static Result<quiven::ContactNameDTO> decode(const Node& n);
    static Value encode(const quiven::ContactNameDTO& name);
};
