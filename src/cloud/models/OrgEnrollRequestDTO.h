// The body that enrols a new organisation together with the account of the user who enrols it.
// Its keys differ from the answer's on purpose: the contact name goes as "acct_contact_name",
// the language as "preferred_language" and the phone as "phone_number".
#pragma once

#include "cloud/models/ConsentsDTO.h"
#include "cloud/models/ContactNameDTO.h"
#include "cloud/models/PhysicalAddressDTO.h"

#include <optional>
#include <string>

namespace quiven {

struct OrgEnrollRequestDTO {
    std::string password;
    ConsentsDTO consents;
    std::optional<std::string> deviceAuth;  // "device_id_auth_token"
    std::string orgName;                    // "org_name"
    ContactNameDTO fullName;                // "full_name"
    std::optional<std::string> preferredLang;        // "preferred_language"
    std::optional<ContactNameDTO> contactName;       // "acct_contact_name"
    std::optional<PhysicalAddressDTO> address;       // "physical_address"
    std::optional<std::string> phone;                // "phone_number"

    bool operator==(const OrgEnrollRequestDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::OrgEnrollRequestDTO> {
    static Result<quiven::OrgEnrollRequestDTO> decode(const Node& n);
    static Value encode(const quiven::OrgEnrollRequestDTO& request);
};
