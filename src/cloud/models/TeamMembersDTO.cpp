/*
 * Converts a team's member list to and from a JSON object in which each key is required.
 */
#include "cloud/models/TeamMembersDTO.h"

namespace quiven::json {

Result<TeamMembersDTO> Coder<TeamMembersDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    TeamMembersDTO members;
    QV_TRY(members.teamId, obj.required<std::string>("team_id"));
    QV_TRY(members.orgId, obj.required<std::string>("org_id"));
    // A team without members must still send an empty array; leaving the key out fails the decode
    // instead of giving an empty list.
    QV_TRY(members.members, obj.required<std::vector<std::string>>("members"));
    return members;
}

Value Coder<TeamMembersDTO>::encode(const TeamMembersDTO& members)
{
    ObjectWriter w;
    w.set("team_id", members.teamId);
    w.set("org_id", members.orgId);
    w.set("members", members.members);
    return w.take();
}

}  // namespace quiven::json
