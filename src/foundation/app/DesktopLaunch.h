// Opens the desktop application on a tab and a device (the status application's way to it).
#pragma once

#include "foundation/NavigationTab.h"
#include "platform/workspace/Workspace.h"

#include <optional>
#include <string>

namespace quiven {

// When the workspace knows "com.quiven.app.quivenApp": writes `quivenLaunchTab` (the tab's raw
// value) and `quivenLaunchDevice` (none removes each) and opens the application, which reads and
// removes both. When it is not installed nothing is written or opened.
void launchDesktopApp(std::optional<NavigationTab> tab, const std::optional<std::string>& device,
                      platform::workspace::Workspace& workspace = platform::workspace::Workspace::shared());

}  // namespace quiven
