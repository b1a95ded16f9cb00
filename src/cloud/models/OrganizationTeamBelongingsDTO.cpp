/*
 * Reads and writes one team of an organisation's listing by reusing the `TeamDTO` coder for the
 * team's own members and handling only the member count here. Both parts share one flat JSON
 * object, so a key added to `TeamDTO` needs a matching change here to survive.
 */
#include "cloud/models/OrganizationTeamBelongingsDTO.h"

#include "cloud/models/TeamDTO.h"

namespace quiven::json {

Result<OrganizationTeamBelongingsDTO> Coder<OrganizationTeamBelongingsDTO>::decode(const Node& n)
{
    QV_TRY(auto team, decodeNode<TeamDTO>(n));
    QV_TRY(auto obj, ObjectReader::from(n));
    // Filled by position in declaration order; the three leading strings could be swapped without
    // a compile error.
    OrganizationTeamBelongingsDTO belonging{std::move(team.teamId), std::move(team.orgId), std::move(team.teamName),
                                            team.enabled, std::move(team.description)};
    QV_TRY(belonging.memberCount, obj.required<int64_t>("member_count"));
    return belonging;
}

Value Coder<OrganizationTeamBelongingsDTO>::encode(const OrganizationTeamBelongingsDTO& belonging)
{
    // The encoded team is the object itself, so the count lands beside the team's keys.
    Value out = encodeValue(TeamDTO{belonging.teamId, belonging.orgId, belonging.teamName, belonging.enabled,
                                    belonging.description});
    out["member_count"] = belonging.memberCount;
    return out;
}

}  // namespace quiven::json
