// The system's own vendor content types of the files it uploads to the cloud service.
#pragma once

#include <optional>
#include <string_view>

namespace quiven {

enum class ContentTypes { quivenFirmware, quivenCoreDumpCompressed, quivenGenericCompressed };

// "application/vnd.quiven.fw", "application/vnd.quiven.core.qvn+gzip",
// "application/vnd.quiven.generic+gzip".
std::string_view rawValue(ContentTypes type);
// The case whose text is exactly this one: no case folding, no trimming.
std::optional<ContentTypes> contentTypesFromRawValue(std::string_view text);

}  // namespace quiven
