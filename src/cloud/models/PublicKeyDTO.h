// One signing key of an organisation in JSON Web Key form, with the service's own iss, exp and
// kguid. Every member is kept as text and none is interpreted here: which keys are fit to verify
// with is the security package's decision. Also a stored format (cached organisation keys).
#pragma once

#include "json/Json.h"

#include <optional>
#include <string>

namespace quiven {

struct PublicKeyDTO {
    std::string kty;
    std::string use;
    std::string crv;
    std::string x;  // base64url P-256 coordinate
    std::string y;
    std::optional<std::string> iss;
    std::optional<std::string> exp;  // internet date-time; absent means no end
    std::optional<std::string> kguid;
    std::string kid;

    bool operator==(const PublicKeyDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::PublicKeyDTO> {
    static Result<quiven::PublicKeyDTO> decode(const Node& n);
    static Value encode(const quiven::PublicKeyDTO& key);
};
