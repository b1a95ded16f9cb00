#include "ui/kit/StoryboardName.h"

namespace quiven {

QString rawValue(StoryboardName name)
{
    switch (name) {
    case StoryboardName::faultController: return QStringLiteral("FaultController");
    case StoryboardName::licenseController: return QStringLiteral("LicenseController");
    }
    return QString();
}

QString rawValue(SceneIdentifier scene)
{
    switch (scene) {
    case SceneIdentifier::faultWindowController: return QStringLiteral("FaultWindowController");
    case SceneIdentifier::licenseWindowController: return QStringLiteral("LicenseWindowController");
    }
    return QString();
}

}  // namespace quiven
