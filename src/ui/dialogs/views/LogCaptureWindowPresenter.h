// The log captures' progress window in the applications: a custom window of the default size
// without a title, hosting a progress bar view over the capture's texts. Installed once at start,
// together with the capture run as the log service's capturer.
#pragma once

#include "telemetry/logs/LogCaptureProgress.h"

namespace quiven::dialogs {

class LogCaptureWindowPresenter : public LogCaptureProgressPresenter {
public:
    // Main thread only.
    std::shared_ptr<LogCaptureProgressWindow> open(const LogCaptureProgress& progress, double expiresIn) override;

    // Makes this the captures' progress presenter and the capture run the log service's
    // capturer; the applications call it once at start.
    static void install();
};

}  // namespace quiven::dialogs
