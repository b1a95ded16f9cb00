// Property lists in their binary form ("bplist00"), as installed bundles may carry them: read
// through libplist into the same values the XML form gives (dates as their XML text, data as
// bytes, keyed-archive references as {"CF$UID": n}).
#pragma once

#include "foundation/host/PropertyList.h"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <string_view>

namespace quiven {

// Whether the bytes begin as a binary property list.
bool isBinaryPropertyList(std::string_view bytes);

// The list's top-level value, or an error when the list is damaged or its values nest more than
// `maxDepth` levels below the top.
std::expected<nlohmann::json, PropertyListError> parseBinaryPropertyList(std::string_view bytes, int maxDepth);

}  // namespace quiven
