// Sends one capture's logs to the cloud and tells which went out: logs without a media type as
// log data, the others (the host capture archive, the device's core) as blobs. The user's
// capture sends under the device's own token and waits for each answer; the unattended ones
// send under the signed-in user's, log data through the telemetry agent. Used from one capture
// queue at a time, never the main thread or the driver queue: each send is waited for.
#pragma once

#include "telemetry/logs/Log.h"
#include "telemetry/senders/Vorcast.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class DriverClient;

class LogUploader {
public:
    static constexpr const char* ERR_LP_SEND_PREFIX = "send_";

    // The longest wait for one send: the setting QUIVEN_LOG_SEND_TIME_LIMIT in seconds
    // (environment), else 15 minutes. A send that answers later counts as failed and its answer
    // is dropped.
    static std::chrono::milliseconds sendTimeLimit();

    LogUploader(std::string fguid, std::string correlationID, std::shared_ptr<DriverClient> dataSource,
                Vorcast vc = Vorcast(), std::chrono::milliseconds sendLimit = sendTimeLimit());

    // Sends the logs one after the other in their order, then, for a forced capture
    // (`background` and `force`), asks the agent once to process its queue. Returns the logs
    // that were sent, in sending order, and "send_" and the name of each that was not
    // ("send_process_events_now" when the agent could not be asked).
    LogUploaderResult uploadLogs(const std::vector<Log>& logs, bool background, bool force);

    void uploadLogData(const Log& log, bool background);
    void uploadBlob(const Log& log, ContentTypes contentType, bool background);
    void recordUploadResult(const Log& log, const std::optional<LocalizedError>& error);
    void recordUploadFailure(const std::string& name, const std::string& logName, const std::string& error);

private:
    // Waits for the answer of a send started with the completion given to `start`.
    void awaitSend(const Log& log, const std::function<void(ErrorCompletion)>& start);

    std::string fguid_;
    std::string correlationID_;
    std::shared_ptr<DriverClient> dataSource_;
    Vorcast vc_;
    std::chrono::milliseconds sendLimit_;
    std::vector<Log> uploadedLogs_;
    std::vector<std::string> errorLogs_;
};

}  // namespace quiven
