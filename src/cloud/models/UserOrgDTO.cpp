/*
 * Reads and writes one organisation membership as a JSON object, with the same three keys in both
 * directions; a key renamed in decode must be renamed in encode too, or written values no longer
 * read back.
 */
#include "cloud/models/UserOrgDTO.h"

namespace quiven::json {

Result<UserOrgDTO> Coder<UserOrgDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    UserOrgDTO org;
    QV_TRY(org.orgId, obj.required<std::string>("org_id"));
    QV_TRY(org.userOwner, obj.required<bool>("user_owner"));
    QV_TRY(org.privileges, obj.required<std::vector<std::string>>("privileges"));
    return org;
}

Value Coder<UserOrgDTO>::encode(const UserOrgDTO& org)
{
    ObjectWriter w;
    w.set("org_id", org.orgId);
    w.set("user_owner", org.userOwner);
    w.set("privileges", org.privileges);
    return w.take();
}

}  // namespace quiven::json
