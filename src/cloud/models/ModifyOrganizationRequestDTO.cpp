/*
 * Maps a partial change of an organisation to and from a JSON object. Since all four members are
 * optional, the struct itself records which fields the caller wants to change.
 */
#include "cloud/models/ModifyOrganizationRequestDTO.h"

namespace quiven::json {

Result<ModifyOrganizationRequestDTO> Coder<ModifyOrganizationRequestDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    ModifyOrganizationRequestDTO request;
    QV_TRY(request.orgName, obj.optional<std::string>("org_name"));
    QV_TRY(request.contactName, obj.optional<ContactNameDTO>("contact_name"));
    QV_TRY(request.physicalAddress, obj.optional<PhysicalAddressDTO>("physical_address"));
    QV_TRY(request.phoneNumber, obj.optional<std::string>("phone_number"));
    return request;
}

Value Coder<ModifyOrganizationRequestDTO>::encode(const ModifyOrganizationRequestDTO& request)
{
    ObjectWriter w;
    // setOptional keeps unset members out of the body: with only phoneNumber set, the object holds
    // "phone_number" and nothing else. Plain set would not make that distinction.
    w.setOptional("org_name", request.orgName);
    w.setOptional("contact_name", request.contactName);
    w.setOptional("physical_address", request.physicalAddress);
    w.setOptional("phone_number", request.phoneNumber);
    return w.take();
}

}  // namespace quiven::json
