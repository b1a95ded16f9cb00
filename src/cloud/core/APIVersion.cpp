/*
 * Maps the two version tags to their texts and back; the reverse lookup compares against rawValue,
 * so both directions agree.
 */
#include "cloud/core/APIVersion.h"

namespace quiven {

std::string_view rawValue(APIVersion version)
{
    return version == APIVersion::v1 ? "v1" : "v2";
}

std::optional<APIVersion> apiVersionFromRawValue(std::string_view text)
{
    for (APIVersion version : {APIVersion::v1, APIVersion::v2})
        if (rawValue(version) == text)
            return version;
    return std::nullopt;
}

}  // namespace quiven
