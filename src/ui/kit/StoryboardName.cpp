/*
 * Translates storyboards and scenes to their raw texts and back. Each enumeration has one constant
 * table that serves both directions, so the two cannot disagree. The two templates search a table
 * from its start, by value or by text, and the public functions only choose the table.
 */
#include "ui/kit/StoryboardName.h"

#include <array>
#include <utility>

namespace quiven {

namespace {

// A new enumerator needs a row here and a larger array size; without a row its raw text is a null
// string and no text leads back to it.
constexpr std::array<std::pair<StoryboardName, const char*>, 15> kStoryboards{{
    {StoryboardName::main, "Main"},
    {StoryboardName::newContainer, "NewContainerController"},
    {StoryboardName::enterPassword, "EnterPasswordController"},
    {StoryboardName::infoController, "InfoController"},
    {StoryboardName::changePassword, "ChangePasswordController"},
    {StoryboardName::renameController, "RenameController"},
    {StoryboardName::faultController, "FaultController"},
    {StoryboardName::aboutController, "AboutController"},
    {StoryboardName::updateController, "UpdateController"},
    {StoryboardName::backupRestoreController, "BackupRestoreController"},
    {StoryboardName::recoveryModeController, "RecoveryModeController"},
    {StoryboardName::licenseController, "LicenseController"},
    {StoryboardName::usageController, "UsageController"},
    {StoryboardName::statusController, "StatusController"},
    {StoryboardName::settingsController, "SettingsController"},
}};

// The texts cannot be derived from the enumerators: changePasswordController stands for
// "ChangePasswordWindowController". Some, such as "UsageController", are also storyboard texts, so
// a text alone does not tell which enumeration it belongs to.
constexpr std::array<std::pair<SceneIdentifier, const char*>, 15> kScenes{{
    {SceneIdentifier::newContainerWindow, "NewContainerWindowController"},
    {SceneIdentifier::enterPasswordWindow, "EnterPasswordWindowController"},
    {SceneIdentifier::infoWindow, "InfoWindowController"},
    {SceneIdentifier::changePasswordController, "ChangePasswordWindowController"},
    {SceneIdentifier::renameWindowController, "RenameWindowController"},
    {SceneIdentifier::faultWindowController, "FaultWindowController"},
    {SceneIdentifier::aboutWindowController, "AboutPanelWindowController"},
    {SceneIdentifier::updateWindowController, "UpdateWindowController"},
    {SceneIdentifier::backupRestoreWindowController, "DFUBackupRestoreWindowController"},
    {SceneIdentifier::recoveryModeWindowController, "DFUModeWindowController"},
    {SceneIdentifier::licenseWindowController, "LicenseWindowController"},
    {SceneIdentifier::usageController, "UsageController"},
    {SceneIdentifier::statusController, "StatusController"},
    {SceneIdentifier::settingsController, "SettingsController"},
    {SceneIdentifier::mainController, "MainController"},
}};

// Gives a null string for a value without a row, which callers can tell from a real text by
// isEmpty().
template <class E, std::size_t N>
QString rawOf(const std::array<std::pair<E, const char*>, N>& table, E value)
{
    for (const auto& [c, raw] : table) {
        if (c == value)
            return QString::fromLatin1(raw);
    }
    return QString();
}

// The whole text must match, case included: "Main" gives StoryboardName::main, while "main" gives
// nothing. If two rows had the same text, the first would win.
template <class E, std::size_t N>
std::optional<E> caseOf(const std::array<std::pair<E, const char*>, N>& table, const QString& rawValue)
{
    for (const auto& [c, raw] : table) {
        if (rawValue == QLatin1String(raw))
            return c;
    }
    return std::nullopt;
}

}  // namespace

QString rawValue(StoryboardName name) { return rawOf(kStoryboards, name); }
QString rawValue(SceneIdentifier scene) { return rawOf(kScenes, scene); }

std::optional<StoryboardName> storyboardName(const QString& rawValue) { return caseOf(kStoryboards, rawValue); }
std::optional<SceneIdentifier> sceneIdentifier(const QString& rawValue) { return caseOf(kScenes, rawValue); }

}  // namespace quiven
