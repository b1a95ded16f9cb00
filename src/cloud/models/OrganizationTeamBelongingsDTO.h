// One team as the listing of an organisation's teams gives it: a team and its member count.
#pragma once

#include "json/Json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quiven {

struct OrganizationTeamBelongingsDTO {
    std::string teamId;    // "team_id"
    std::string orgId;     // "org_id"
    std::string teamName;  // "team_name"
    bool enabled = false;
    std::optional<std::string> description;
    int64_t memberCount = 0;  // "member_count", a number (a text of digits fails)

    bool operator==(const OrganizationTeamBelongingsDTO&) const = default;
};

}  // namespace quiven

// The first five members read and written as a `TeamDTO`'s.
template <>
struct quiven::json::Coder<quiven::OrganizationTeamBelongingsDTO> {
    static Result<quiven::OrganizationTeamBelongingsDTO> decode(const Node& n);
    static Value encode(const quiven::OrganizationTeamBelongingsDTO& team);
};
