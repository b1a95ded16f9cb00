/*
 * Converts a team to and from a JSON object. `OrganizationTeamBelongingsDTO` runs its own team
 * members through this coder in both directions, so a change of key or of what is required here
 * changes that listing too.
 */
#include "cloud/models/TeamDTO.h"

namespace quiven::json {

Result<TeamDTO> Coder<TeamDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    TeamDTO team;
    QV_TRY(team.teamId, obj.required<std::string>("team_id"));
    QV_TRY(team.orgId, obj.required<std::string>("org_id"));
    QV_TRY(team.teamName, obj.required<std::string>("team_name"));
    // Required, so a missing flag is an error and isn't read as a disabled team.
    QV_TRY(team.enabled, obj.required<bool>("enabled"));
    QV_TRY(team.description, obj.optional<std::string>("description"));
    return team;
}

Value Coder<TeamDTO>::encode(const TeamDTO& team)
{
    ObjectWriter w;
    w.set("team_id", team.teamId);
    w.set("org_id", team.orgId);
    w.set("team_name", team.teamName);
    w.set("enabled", team.enabled);
    w.setOptional("description", team.description);
    return w.take();
}

}  // namespace quiven::json
