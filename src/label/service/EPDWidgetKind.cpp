/*
 * Converts widget kinds to their text and back through one table, in which a kind's numeric value
 * is its index.
 */
#include "label/service/EPDWidgetKind.h"

namespace quiven {

namespace {

// Must keep the enumerators' order: wCode has value 3, so its text sits at index 3.
constexpr std::array<std::string_view, 9> widgetKindNames{"wText", "wLogo", "wTime", "wCode", "wHBar",
                                                "wIcon", "wRing", "wDecl", "wNull"};

}  // namespace

std::string_view rawValue(EPDWidgetKind kind) { return widgetKindNames[static_cast<size_t>(kind)]; }

std::optional<EPDWidgetKind> epdWidgetKind(std::string_view rawValue)
{
    for (size_t i = 0; i < widgetKindNames.size(); ++i)
        if (widgetKindNames[i] == rawValue)
            return static_cast<EPDWidgetKind>(i);
    return std::nullopt;
}

const std::array<EPDWidgetKind, 9>& allEPDWidgetKinds()
{
    // Leaving a kind out would still compile, with the unfilled last slot becoming a second wText,
    // the zero value.
    static constexpr std::array<EPDWidgetKind, 9> all{
        EPDWidgetKind::wText, EPDWidgetKind::wLogo, EPDWidgetKind::wTime, EPDWidgetKind::wCode, EPDWidgetKind::wHBar,
        EPDWidgetKind::wIcon, EPDWidgetKind::wRing, EPDWidgetKind::wDecl, EPDWidgetKind::wNull};
    return all;
}

}  // namespace quiven
