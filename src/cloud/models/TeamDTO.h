// One team of an organisation.
#pragma once

#include "json/Json.h"

#include <optional>
#include <string>

namespace quiven {

// `OrganizationTeamBelongingsDTO` builds this by position when encoding, so keep the member order:
// swapping two of the strings would still compile there and put values under the wrong keys.
struct TeamDTO {
    std::string teamId;    // "team_id"
    std::string orgId;     // "org_id"
    std::string teamName;  // "team_name"
    bool enabled = false;
    std::optional<std::string> description;

    bool operator==(const TeamDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::TeamDTO> {
    static Result<quiven::TeamDTO> decode(const Node& n);
    static Value encode(const quiven::TeamDTO& team);
};
