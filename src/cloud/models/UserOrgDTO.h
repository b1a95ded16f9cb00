// One organisation that a user belongs to, with the user's privileges there (texts carried
// unchanged).
#pragma once

#include "json/Json.h"

#include <string>
#include <vector>

namespace quiven {

struct UserOrgDTO {
    std::string orgId;  // "org_id"
    bool userOwner = false;  // "user_owner"
    std::vector<std::string> privileges;

    bool operator==(const UserOrgDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::UserOrgDTO> {
    static Result<quiven::UserOrgDTO> decode(const Node& n);
    static Value encode(const quiven::UserOrgDTO& org);
};
