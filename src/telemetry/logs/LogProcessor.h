// Tells the user how their capture ended, in one alert titled "Logs Captured": uploaded, saved
// only, or failed to upload, with the capture's Logs ID, and one action: writing to support with
// the Logs ID in a prepared mail, or showing the logs folder. Main thread only; the alerts are
// modal, so each call returns after the user has answered and the chosen action has run.
#pragma once

#include "telemetry/logs/Log.h"

#include <functional>
#include <string>
#include <vector>

namespace platform::workspace {
class Workspace;
}

namespace quiven {

class LogProcessor {
public:
    // Mail and folders open through the shared workspace.
    LogProcessor();
    // Through another workspace (tests); it must outlive the processor's alerts.
    explicit LogProcessor(platform::workspace::Workspace& workspace) : workspace_(&workspace) {}

    // `errors`: the save failures ("save_"), then the upload failures ("send_").
    void processLogs(const std::string& deviceName, const std::string& fguid, bool sendToSupport,
                     const std::string& correlationID, const std::vector<Log>& uploadedLogs,
                     const std::vector<std::string>& errors, const std::string& logFolder);

    void showResult(const std::string& deviceName, const std::string& fguid, bool sendToSupport,
                    const std::string& correlationID, const std::vector<std::string>& errors,
                    const std::vector<std::string>& uploadedNames, const std::string& logFolder);

    // Opens the support mail; "Can't Send Logs" when it cannot be opened.
    void contactSupport(const std::string& fguid, const std::string& correlationID, const std::string& logsIDText);
    void showContactFailedAlert(const std::string& error, const std::string& logsIDText);
    void revealLogsFolder(const std::string& logFolder);
    void performResultAction(bool sendToSupport, const std::function<void()>& contact, const std::function<void()>& reveal);

private:
    platform::workspace::Workspace* workspace_;
};

}  // namespace quiven
