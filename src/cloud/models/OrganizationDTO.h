// One organisation as the cloud service describes it. Only its signing keys are read so far;
// members this record does not list are ignored when decoding.
#pragma once

#include "cloud/models/PublicKeys.h"

#include <optional>

namespace quiven {

struct OrganizationDTO {
    std::optional<PublicKeys> pubKeys;

    bool operator==(const OrganizationDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::OrganizationDTO> {
    static Result<quiven::OrganizationDTO> decode(const Node& n);
    static Value encode(const quiven::OrganizationDTO& organization);
};
