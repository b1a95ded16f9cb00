// The interface files of the application and the scenes in them, by their raw texts. Both
// enumerations are built back from a raw text by exact, case-sensitive match.
#pragma once

#include <QtCore/QString>

#include <optional>

namespace quiven {

enum class StoryboardName {
    main,
    newContainer,
    enterPassword,
    infoController,
    changePassword,
    renameController,
    faultController,
    aboutController,
    updateController,
    backupRestoreController,
    recoveryModeController,
    licenseController,
    usageController,
    statusController,
    settingsController,
};

enum class SceneIdentifier {
    newContainerWindow,
    enterPasswordWindow,
    infoWindow,
    changePasswordController,
    renameWindowController,
    faultWindowController,
    aboutWindowController,
    updateWindowController,
    backupRestoreWindowController,
    recoveryModeWindowController,
    licenseWindowController,
    usageController,
    statusController,
    settingsController,
    mainController,
};

// The file name ("Main", "NewContainerController", ...).
QString rawValue(StoryboardName name);
// The scene's identifier ("NewContainerWindowController", ...).
QString rawValue(SceneIdentifier scene);

std::optional<StoryboardName> storyboardName(const QString& rawValue);
std::optional<SceneIdentifier> sceneIdentifier(const QString& rawValue);

}  // namespace quiven
