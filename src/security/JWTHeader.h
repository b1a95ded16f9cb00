// The header of a token: {"typ", "alg"}, both required.
#pragma once

#include "security/JWTError.h"

#include <expected>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quiven {

struct JWTHeader {
    std::string type;  // "typ"
    std::string algo;  // "alg"

    nlohmann::json toJSON() const;
    static std::expected<JWTHeader, JSONCodingError> fromJSON(const nlohmann::json& json);
    // The compact JSON as one base64url segment without padding.
    std::expected<std::string, JSONCodingError> encode() const;

    bool operator==(const JWTHeader&) const = default;
};

}  // namespace quiven
