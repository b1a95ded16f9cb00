// The kinds of label element the host side knows, by the element's "kind" text. The renderer
// knows further kinds; elements of those are drawn but cannot be edited.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quiven {

enum class EPDWidgetKind { wText, wLogo, wTime, wCode, wHBar, wIcon, wRing, wDecl, wNull };

// The kind's text as written in a grid and handed to the renderer: "wText" ... "wNull".
std::string_view rawValue(EPDWidgetKind kind);
// The kind whose text is exactly the given one (case-sensitive); none for any other text.
std::optional<EPDWidgetKind> epdWidgetKind(std::string_view rawValue);
// Every case, in declaration order.
const std::array<EPDWidgetKind, 9>& allEPDWidgetKinds();

}  // namespace quiven
