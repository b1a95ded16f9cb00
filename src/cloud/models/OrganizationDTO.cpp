/*
 * Maps an organisation record to and from a JSON object, using the same keys in both directions.
 * Only the id is required, so {"org_id": "a"} is a complete record and encodes back to that one
 * key. The four editable fields share their keys with the organisation change request, so renaming
 * one here would make the two disagree.
 */
#include "cloud/models/OrganizationDTO.h"

namespace quiven::json {

Result<OrganizationDTO> Coder<OrganizationDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    OrganizationDTO organization;
    QV_TRY(organization.orgId, obj.required<std::string>("org_id"));
    QV_TRY(organization.orgName, obj.optional<std::string>("org_name"));
    QV_TRY(organization.physicalAddress, obj.optional<PhysicalAddressDTO>("physical_address"));
    QV_TRY(organization.contactName, obj.optional<ContactNameDTO>("contact_name"));
    QV_TRY(organization.phoneNumber, obj.optional<std::string>("phone_number"));
    QV_TRY(organization.pubKeys, obj.optional<PublicKeys>("pub_keys"));
    // Kept as text: the URI is neither parsed nor fetched here.
    QV_TRY(organization.orgArtUri, obj.optional<std::string>("org_art_uri"));
    return organization;
}

Value Coder<OrganizationDTO>::encode(const OrganizationDTO& organization)
{
    ObjectWriter w;
    w.set("org_id", organization.orgId);
    w.setOptional("org_name", organization.orgName);
    w.setOptional("physical_address", organization.physicalAddress);
    w.setOptional("contact_name", organization.contactName);
    w.setOptional("phone_number", organization.phoneNumber);
    w.setOptional("pub_keys", organization.pubKeys);
    w.setOptional("org_art_uri", organization.orgArtUri);
    return w.take();
}

}  // namespace quiven::json
