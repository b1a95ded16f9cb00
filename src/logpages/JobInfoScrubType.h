// What a scrub does, on the whole pool or on one SSD.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "logpages/PageCoding.h"

namespace quiven {

enum class JobInfoScrubType { inactive, refresh, restripe, resilver };

// "none", "refresh", "restripe", "resilver".
std::string_view rawValue(JobInfoScrubType type);
// The kind whose text is exactly this one; none for any other text.
std::optional<JobInfoScrubType> jobInfoScrubType(std::string_view rawValue);
// The text shown for the kind ("No scrub active", ...).
std::string localizedDescription(JobInfoScrubType type);

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::JobInfoScrubType>
    : RawTextCoder<quiven::JobInfoScrubType, quiven::jobInfoScrubType, quiven::rawValue> {};
