// The body that changes an organisation: only the fields given are sent, so a request with none
// is an empty object.
#pragma once

#include "cloud/models/ContactNameDTO.h"
#include "cloud/models/PhysicalAddressDTO.h"

#include <optional>
#include <string>

namespace quiven {

struct ModifyOrganizationRequestDTO {
    std::optional<std::string> orgName;                 // "org_name"
    std::optional<ContactNameDTO> contactName;          // "contact_name"
    std::optional<PhysicalAddressDTO> physicalAddress;  // "physical_address"
    std::optional<std::string> phoneNumber;             // "phone_number"

    bool operator==(const ModifyOrganizationRequestDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::ModifyOrganizationRequestDTO> {
    static Result<quiven::ModifyOrganizationRequestDTO> decode(const Node& n);
    static Value encode(const quiven::ModifyOrganizationRequestDTO& request);
};
