// The members of one team, in the service's order.
#pragma once

#include "json/Json.h"

#include <string>
#include <vector>

namespace quiven {

struct TeamMembersDTO {
    std::string teamId;  // "team_id"
    std::string orgId;   // "org_id"
    std::vector<std::string> members;  // required even when empty

    bool operator==(const TeamMembersDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::TeamMembersDTO> {
    static Result<quiven::TeamMembersDTO> decode(const Node& n);
    static Value encode(const quiven::TeamMembersDTO& members);
};
