// Capacity figures of a device, each carried as the service sends it (bytes, not interpreted).
#pragma once

#include "json/Json.h"

#include <cstdint>
#include <optional>

namespace quiven {

struct CapacityDTO {
    std::optional<int64_t> size;
    std::optional<int64_t> used;
    std::optional<int64_t> free;
    std::optional<int64_t> data;
    std::optional<int64_t> parity;
    std::optional<int64_t> other;

    bool operator==(const CapacityDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::CapacityDTO> {
    static Result<quiven::CapacityDTO> decode(const Node& n);
    static Value encode(const quiven::CapacityDTO& capacity);
};
