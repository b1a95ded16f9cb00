// The answer to an enrolment: the new organisation and the user who enrolled it. The address
// field keeps the name `adress` that the rest of the system uses for it.
#pragma once

#include "cloud/models/ContactNameDTO.h"
#include "cloud/models/PhysicalAddressDTO.h"
#include "cloud/models/PublicKeys.h"

#include <optional>
#include <string>

namespace quiven {

struct OrgEnrollResponseDTO {
    std::string orgId;                         // "org_id"
    std::optional<std::string> orgName;        // "org_name"
    std::optional<PhysicalAddressDTO> adress;  // "physical_address"
    std::optional<ContactNameDTO> contact;     // "contact_name"
    std::optional<std::string> phoneNumber;    // "phone_number"
    std::optional<PublicKeys> publicKeys;      // "pub_keys"
    std::string email;
    std::string userId;  // "user_id"
    bool enabled = false;
    bool activated = false;

    bool operator==(const OrgEnrollResponseDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::OrgEnrollResponseDTO> {
    static Result<quiven::OrgEnrollResponseDTO> decode(const Node& n);
    static Value encode(const quiven::OrgEnrollResponseDTO& response);
};
