// The class of a metadata bundle; travels as its number.
#pragma once

#include <cstdint>
#include <optional>

#include "cloud/models/RawIntegerCoder.h"

namespace quiven {

enum class MetadataBundleClass : int64_t { quiven = 0, library = 1, user = 2 };

// None for any number outside the table, negative ones included.
std::optional<MetadataBundleClass> metadataBundleClassFromRaw(int64_t rawValue);

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::MetadataBundleClass>
    : RawIntegerCoder<quiven::MetadataBundleClass, quiven::metadataBundleClassFromRaw> {};
