/*
 * Turns toolbar identifiers into fixed texts and back, the way back by trying the forward mapping
 * on each listed identifier, so the texts stand only in the switch.
 */
#include "ui/shell/ToolbarItemIdentifier.h"

namespace quiven::shell {

QString rawValue(ToolbarItemIdentifier identifier)
{
    switch (identifier) {
    case ToolbarItemIdentifier::segmentedMenu:
        return QStringLiteral("SegmentedMenuToolbarItem");
    case ToolbarItemIdentifier::feedbackButton:
        return QStringLiteral("FeedbackToolbarButton");
    case ToolbarItemIdentifier::settingsButton:
        return QStringLiteral("SettingsToolbarButton");
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

std::optional<ToolbarItemIdentifier> toolbarItemIdentifier(const QString& text)
{
    // A parameter named rawValue, as in the header, would hide the function called here.
    for (ToolbarItemIdentifier identifier : allToolbarItemIdentifiers)
        if (rawValue(identifier) == text)
            return identifier;
    return std::nullopt;
}

}  // namespace quiven::shell
