/*
 * Maps the enrolment answer to and from a JSON object that holds organisation and user fields side
 * by side at one level, not in nested records. The organisation's id and the user's members are
 * required, while the other organisation fields may be absent.
 */
#include "cloud/models/OrgEnrollResponseDTO.h"

namespace quiven::json {

Result<OrgEnrollResponseDTO> Coder<OrgEnrollResponseDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    OrgEnrollResponseDTO response;
    QV_TRY(response.orgId, obj.required<std::string>("org_id"));
    QV_TRY(response.orgName, obj.optional<std::string>("org_name"));
    // Only the member has the odd spelling; the wire key is "physical_address", as in the request.
    QV_TRY(response.adress, obj.optional<PhysicalAddressDTO>("physical_address"));
    QV_TRY(response.contact, obj.optional<ContactNameDTO>("contact_name"));
    QV_TRY(response.phoneNumber, obj.optional<std::string>("phone_number"));
    QV_TRY(response.publicKeys, obj.optional<PublicKeys>("pub_keys"));
    QV_TRY(response.email, obj.required<std::string>("email"));
    QV_TRY(response.userId, obj.required<std::string>("user_id"));
    // Both flags are required, so a missing one is an error and is not read as the struct's
    // initial false.
    QV_TRY(response.enabled, obj.required<bool>("enabled"));
    QV_TRY(response.activated, obj.required<bool>("activated"));
    return response;
}

Value Coder<OrgEnrollResponseDTO>::encode(const OrgEnrollResponseDTO& response)
{
    ObjectWriter w;
    w.set("org_id", response.orgId);
    w.setOptional("org_name", response.orgName);
    w.setOptional("physical_address", response.adress);
    w.setOptional("contact_name", response.contact);
    w.setOptional("phone_number", response.phoneNumber);
    w.setOptional("pub_keys", response.publicKeys);
    w.set("email", response.email);
    w.set("user_id", response.userId);
    w.set("enabled", response.enabled);
    w.set("activated", response.activated);
    return w.take();
}

}  // namespace quiven::json
