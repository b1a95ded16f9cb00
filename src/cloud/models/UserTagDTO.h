// One alert tag a user subscribed to. Its priority is text on the wire, not a number.
#pragma once

#include "json/Json.h"

#include <string>
#include <vector>

namespace quiven {

struct UserTagDTO {
    std::string subscribedTag;  // "subscribed_tag"
    std::string prio;
    std::vector<std::string> contactMethods;  // "contact_methods"

    bool operator==(const UserTagDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::UserTagDTO> {
    static Result<quiven::UserTagDTO> decode(const Node& n);
    static Value encode(const quiven::UserTagDTO& tag);
};
