// The main window's toolbar items, by their identifiers.
#pragma once

#include <QtCore/QString>

#include <array>
#include <optional>

namespace quiven::shell {

enum class ToolbarItemIdentifier { segmentedMenu, feedbackButton, settingsButton };

inline constexpr std::array<ToolbarItemIdentifier, 3> allToolbarItemIdentifiers = {
    ToolbarItemIdentifier::segmentedMenu, ToolbarItemIdentifier::feedbackButton, ToolbarItemIdentifier::settingsButton};

// "SegmentedMenuToolbarItem", "FeedbackToolbarButton", "SettingsToolbarButton".
QString rawValue(ToolbarItemIdentifier identifier);
// The case of exactly that text (case-sensitive); none for any other.
std::optional<ToolbarItemIdentifier> toolbarItemIdentifier(const QString& rawValue);

}  // namespace quiven::shell
