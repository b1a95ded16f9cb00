/*
 * Maps the enrolment body to and from a JSON object, with the same keys and order in both
 * directions. Password, consents, organisation name and full name are required; the rest may be
 * absent, and encode then leaves their keys out. Contents are not validated here.
 */
#include "cloud/models/OrgEnrollRequestDTO.h"

namespace quiven::json {

Result<OrgEnrollRequestDTO> Coder<OrgEnrollRequestDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    OrgEnrollRequestDTO request;
    QV_TRY(request.password, obj.required<std::string>("password"));
    QV_TRY(request.consents, obj.required<ConsentsDTO>("consents"));
    QV_TRY(request.deviceAuth, obj.optional<std::string>("device_id_auth_token"));
    QV_TRY(request.orgName, obj.required<std::string>("org_name"));
    // Same type as the optional contact name below but a separate member under its own key.
    // Swapping the two would still compile, and neither stands in for the other when absent.
    QV_TRY(request.fullName, obj.required<ContactNameDTO>("full_name"));
    QV_TRY(request.preferredLang, obj.optional<std::string>("preferred_language"));
    QV_TRY(request.contactName, obj.optional<ContactNameDTO>("acct_contact_name"));
    QV_TRY(request.address, obj.optional<PhysicalAddressDTO>("physical_address"));
    QV_TRY(request.phone, obj.optional<std::string>("phone_number"));
    return request;
}

Value Coder<OrgEnrollRequestDTO>::encode(const OrgEnrollRequestDTO& request)
{
    ObjectWriter w;
    w.set("password", request.password);
    w.set("consents", request.consents);
    w.setOptional("device_id_auth_token", request.deviceAuth);
    w.set("org_name", request.orgName);
    w.set("full_name", request.fullName);
    w.setOptional("preferred_language", request.preferredLang);
    w.setOptional("acct_contact_name", request.contactName);
    w.setOptional("physical_address", request.address);
    w.setOptional("phone_number", request.phone);
    return w.take();
}

}  // namespace quiven::json
