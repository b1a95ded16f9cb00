// The type of a metadata field's value; travels as its number. The value itself is always text.
#pragma once

#include <cstdint>
#include <optional>

#include "cloud/models/RawIntegerCoder.h"

namespace quiven {

enum class MetadataType : int64_t {
    text = 0,
    number = 1,
    boolean = 2,
    secureText = 3,
    date = 4,
    listText = 5,
    json = 6,
    url = 7,
    base64Blob = 8,
    dateRange = 9,
};

// None for any number outside the table, negative ones included.
std::optional<MetadataType> metadataTypeFromRaw(int64_t rawValue);

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::MetadataType> : RawIntegerCoder<quiven::MetadataType, quiven::metadataTypeFromRaw> {};
