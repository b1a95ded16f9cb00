// The cloud API's version tag, for callers; nothing in the package derives a path from it.
#pragma once

#include <optional>
#include <string_view>

namespace quiven {

enum class APIVersion { v1, v2 };

// "v1", "v2".
std::string_view rawValue(APIVersion version);
// The version whose text is exactly this one ("V2" is none).
std::optional<APIVersion> apiVersionFromRawValue(std::string_view text);

}  // namespace quiven
