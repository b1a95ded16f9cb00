// The claims of a token. Every field is optional: a missing key or null reads as absent, and an
// absent field is left out when writing; other keys are ignored.
#pragma once

#include "security/JWTError.h"
#include "security/Rfc3339.h"

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quiven {

struct JWTClaims {
    std::optional<std::string> sub;                                  // "sub"
    std::optional<Date> exp;                                         // "exp", seconds since 1970
    std::optional<std::vector<std::string>> scopes;                  // "scp"
    std::optional<std::map<std::string, std::vector<std::string>>> privs;  // "prvs"

    // "exp" is written as whole seconds, the fraction cut off towards zero; an instant one
    // second or more before 1970 cannot be written.
    std::expected<nlohmann::json, JSONCodingError> toJSON() const;
    // "exp" is read from any JSON number, fraction included.
    static std::expected<JWTClaims, JSONCodingError> fromJSON(const nlohmann::json& json);
    std::expected<std::string, JSONCodingError> encode() const;

    bool operator==(const JWTClaims&) const = default;
};

}  // namespace quiven
