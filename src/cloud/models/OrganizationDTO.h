// One organisation as the cloud service describes it. The security package takes the
// organisation's signing keys from `pubKeys`; members this record does not list are ignored.
#pragma once

#include "cloud/models/ContactNameDTO.h"
#include "cloud/models/PhysicalAddressDTO.h"
#include "cloud/models/PublicKeys.h"

#include <optional>
#include <string>

namespace quiven {

struct OrganizationDTO {
    std::string orgId;                                  // "org_id"
    std::optional<std::string> orgName;                 // "org_name"
    std::optional<PhysicalAddressDTO> physicalAddress;  // "physical_address"
    std::optional<ContactNameDTO> contactName;          // "contact_name", never "acct_contact_name"
    std::optional<std::string> phoneNumber;             // "phone_number"
    std::optional<PublicKeys> pubKeys;                  // "pub_keys"
    std::optional<std::string> orgArtUri;               // "org_art_uri"

    bool operator==(const OrganizationDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::OrganizationDTO> {
    static Result<quiven::OrganizationDTO> decode(const Node& n);
    static Value encode(const quiven::OrganizationDTO& organization);
};
