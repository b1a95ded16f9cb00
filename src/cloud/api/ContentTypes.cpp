/*
 * Maps the content type cases to their texts and back through one table, so both directions agree.
 */
#include "cloud/api/ContentTypes.h"

#include <array>
#include <cstddef>

namespace quiven {

namespace {

// Indexed by the enum's numeric value: the order must follow the declaration of ContentTypes, or
// both directions give wrong answers.
constexpr std::array<std::string_view, 3> kContentTypeTexts = {
    "application/vnd.quiven.fw",
    "application/vnd.quiven.core.qvn+gzip",
    "application/vnd.quiven.generic+gzip",
};

}  // namespace

std::string_view rawValue(ContentTypes type)
{
    return kContentTypeTexts[static_cast<size_t>(type)];
}

std::optional<ContentTypes> contentTypesFromRawValue(std::string_view text)
{
    for (size_t i = 0; i < kContentTypeTexts.size(); ++i)
        if (kContentTypeTexts[i] == text)
            return static_cast<ContentTypes>(i);
    return std::nullopt;
}

}  // namespace quiven
