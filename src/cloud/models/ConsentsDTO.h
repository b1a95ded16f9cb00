// What a user agreed to: the services agreement and the optional consents in the order given.
// Uploads of telemetry are allowed only while the optional consents hold `telemetry`.
#pragma once

#include "cloud/models/OptionalConsents.h"

#include <vector>

namespace quiven {

struct ConsentsDTO {
    bool servicesAgreement = false;                   // "services_agreement"
    std::vector<OptionalConsents> optionalConsents;  // "optional_consents", required even when empty

    bool operator==(const ConsentsDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::ConsentsDTO> {
    static Result<quiven::ConsentsDTO> decode(const Node& n);
    static Value encode(const quiven::ConsentsDTO& consents);
};
