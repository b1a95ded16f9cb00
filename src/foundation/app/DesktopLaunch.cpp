/*
 * Passes a tab and a device to the desktop application through preferences.
 */
#include "foundation/app/DesktopLaunch.h"

#include "foundation/preferences/Preferences.h"

namespace quiven {

void launchDesktopApp(std::optional<NavigationTab> tab, const std::optional<std::string>& device,
                      platform::workspace::Workspace& workspace)
{
    auto app = workspace.urlForApplication("com.quiven.app.quivenApp");
    if (!app)
        return;
    // Both are written before the launch, so that the application does not start on values from an
    // earlier call.
    Preferences::quivenLaunchTab().setWrappedValue(tab ? std::optional<std::string>(rawValue(*tab)) : std::nullopt);
    Preferences::quivenLaunchDevice().setWrappedValue(device);
    workspace.openApplication(*app);
}

}  // namespace quiven
