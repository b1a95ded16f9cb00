// The members of a grid element that the application reads itself; the renderer reads further
// members that the application only passes through.
#pragma once

#include <optional>
#include <string_view>

namespace quiven {

enum class EPDCodingKeys { top, right, left, align, kind, decl, ro };

// "top", "right", "left", "align", "kind", "decl", "ro".
std::string_view rawValue(EPDCodingKeys key);
// The key whose member name is exactly the text (case-sensitive); none for any other text.
std::optional<EPDCodingKeys> epdCodingKeys(std::string_view rawValue);

}  // namespace quiven
