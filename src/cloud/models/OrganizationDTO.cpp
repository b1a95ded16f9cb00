#include "cloud/models/OrganizationDTO.h"

namespace quiven::json {

Result<OrganizationDTO> Coder<OrganizationDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    OrganizationDTO organization;
    QV_TRY(organization.pubKeys, obj.optional<PublicKeys>("pub_keys"));
    return organization;
}

Value Coder<OrganizationDTO>::encode(const OrganizationDTO& organization)
{
    ObjectWriter w;
    w.setOptional("pub_keys", organization.pubKeys);
    return w.take();
}

}  // namespace quiven::json
