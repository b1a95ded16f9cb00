// What a metadata bundle or field is attached to; travels as its number.
#pragma once

#include <cstdint>
#include <optional>

#include "cloud/models/RawIntegerCoder.h"

namespace quiven {

enum class MetadataTargetDomain : int64_t { project = 0, device = 1, container = 2 };

// None for any number outside the table, negative ones included.
std::optional<MetadataTargetDomain> metadataTargetDomainFromRaw(int64_t rawValue);

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::MetadataTargetDomain>
    : RawIntegerCoder<quiven::MetadataTargetDomain, quiven::metadataTargetDomainFromRaw> {};
