// A postal address of an organisation. Only the second street line may be missing; the numbered
// keys carry an underscore before the digit ("street_addr_1").
#pragma once

#include "json/Json.h"

#include <optional>
#include <string>

namespace quiven {

struct PhysicalAddressDTO {
    std::string streetAddr1;                 // "street_addr_1"
    std::optional<std::string> streetAddr2;  // "street_addr_2"
    std::string city;
    std::string province;
    std::string postalCode;  // "postal_code"
    std::string country;

    bool operator==(const PhysicalAddressDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::PhysicalAddressDTO> {
    static Result<quiven::PhysicalAddressDTO> decode(const Node& n);
    static Value encode(const quiven::PhysicalAddressDTO& address);
};
