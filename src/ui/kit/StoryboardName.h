// The interface files of the application and the scenes in them, by their raw texts.
#pragma once

#include <QtCore/QString>

namespace quiven {

enum class StoryboardName { faultController, licenseController };
enum class SceneIdentifier { faultWindowController, licenseWindowController };

// "FaultController", "LicenseController".
QString rawValue(StoryboardName name);
// "FaultWindowController", "LicenseWindowController".
QString rawValue(SceneIdentifier scene);

}  // namespace quiven
