/*
 * Looks up each localised button title on the first call and returns a reference to that one
 * stored string, so callers may hold on to it.
 */
#include "faultwindow/model/FaultViewConfig.h"

#include "foundation/L10n.h"
#include "platform/oslog/Immortal.h"

namespace quiven {

const std::string& captureLogsButtonTitle()
{
    static const platform::oslog::Immortal<std::string> title(L10n::text("FAULT_CAPTURE_LOGS_BUTTON", "Capture Logs...", ""));
    return *title;
}

const std::string& registerDeviceButtonTitle()
{
    static const platform::oslog::Immortal<std::string> title(L10n::text("FAULT_REGISTER_DEVICE_BUTTON", "Register Device...", ""));
    return *title;
}

}  // namespace quiven
