/*
 * Translates between grid member keys and their names through one table, read by index in one
 * direction and searched by name in the other.
 */
#include "label/service/EPDCodingKeys.h"

#include <array>
#include <utility>

namespace quiven {

namespace {

// The order must follow the enum, because rawValue uses the key's number as index: kind is 4 and
// finds the fifth entry.
constexpr std::array<std::pair<EPDCodingKeys, std::string_view>, 7> codingKeyNames{{
    {EPDCodingKeys::top, "top"},
    {EPDCodingKeys::right, "right"},
    {EPDCodingKeys::left, "left"},
    {EPDCodingKeys::align, "align"},
    {EPDCodingKeys::kind, "kind"},
    {EPDCodingKeys::decl, "decl"},
    {EPDCodingKeys::ro, "ro"},
}};

}  // namespace

std::string_view rawValue(EPDCodingKeys key) { return codingKeyNames[static_cast<size_t>(key)].second; }

std::optional<EPDCodingKeys> epdCodingKeys(std::string_view rawValue)
{
    for (const auto& [key, name] : codingKeyNames)
        if (name == rawValue)
            return key;
    return std::nullopt;
}

}  // namespace quiven
