// One user of the cloud account. Also the stored form of the signed-in user in the keychain, so
// its keys and which of them may be left out bind the stored data as well as the wire. Its
// language key is "preferred_lang", unlike the enrolment request's "preferred_language".
#pragma once

#include "cloud/models/ConsentsDTO.h"
#include "cloud/models/ContactNameDTO.h"

#include <map>
#include <optional>
#include <string>

namespace quiven {

struct UserDTO {
    std::string email;
    ConsentsDTO consents;
    std::string orgId;   // "org_id"
    std::string userId;  // "user_id"
    bool isAdmin = false;  // "is_admin"
    bool enabled = false;
    bool activated = false;
    std::optional<ContactNameDTO> fullName;                  // "full_name"
    std::optional<std::string> preferredLang;                // "preferred_lang"
    std::optional<std::map<std::string, std::string>> teams;  // carried as the service sends it
    std::optional<std::string> phoneNumber;                  // "phone_number"
    std::optional<std::string> userArtUri;                   // "user_art_uri"

    bool operator==(const UserDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::UserDTO> {
    static Result<quiven::UserDTO> decode(const Node& n);
    static Value encode(const quiven::UserDTO& user);
};
