/*
 * Sends logs one at a time and sorts each into uploadedLogs_ or errorLogs_, so a failure never
 * stops the logs after it. Sends that answer through a completion go through awaitSend, which
 * turns them into a wait with a limit; log data sent in the background gives its result directly.
 * Both lists grow over the uploader's life, so a second uploadLogs call would also return the
 * first call's results.
 */
#include "telemetry/logs/LogUploader.h"

#include "foundation/host/AppLog.h"
#include "foundation/logs/CaptureScript.h"

#include <fmt/format.h>

#include <future>

namespace quiven {

std::chrono::milliseconds LogUploader::sendTimeLimit()
{
    return captureTimeLimitSetting("QUIVEN_LOG_SEND_TIME_LIMIT", std::chrono::minutes(15));
}

LogUploader::LogUploader(std::string fguid, std::string correlationID, std::shared_ptr<DriverClient> dataSource,
                         Vorcast vc, std::chrono::milliseconds sendLimit)
    : fguid_(std::move(fguid)), correlationID_(std::move(correlationID)), dataSource_(std::move(dataSource)),
      vc_(std::move(vc)), sendLimit_(sendLimit)
{
}

LogUploaderResult LogUploader::uploadLogs(const std::vector<Log>& logs, bool background, bool force)
{
    for (const auto& log : logs) {
        if (log.contentType)
            uploadBlob(log, *log.contentType, background);
        else
            uploadLogData(log, background);
    }
    // This comes after the loop so that the log data just handed over is part of what gets
    // processed. A failure adds an error entry but leaves the logs already counted as uploaded
    // where they are.
    if (background && force) {
        if (auto error = vc_.processEventsNow()) {
            appLog().log(fmt::format("failed to process queued vorcast events: {}", error->localizedDescription()));
            errorLogs_.push_back(std::string(ERR_LP_SEND_PREFIX) + "process_events_now");
        }
    }
    return {uploadedLogs_, errorLogs_};
}

void LogUploader::awaitSend(const Log& log, const std::function<void(ErrorCompletion)>& start)
{
    // The answer lands in a promise the completion owns, so one that comes after the wait gave
    // up (or after this uploader is gone) touches nothing else.
    auto answer = std::make_shared<std::promise<std::optional<LocalizedError>>>();
    auto future = answer->get_future();
    start([answer](std::optional<LocalizedError> error) { answer->set_value(std::move(error)); });
    // Each send has the full limit to itself: at 15 minutes, two silent sends take half an hour,
    // each logged as "no answer in 900000 ms".
    if (future.wait_for(sendLimit_) != std::future_status::ready) {
        recordUploadFailure(log.name, log.type.logName().description(),
                            fmt::format("no answer in {} ms", sendLimit_.count()));
        return;
    }
    recordUploadResult(log, future.get());
}

void LogUploader::uploadLogData(const Log& log, bool background)
{
    const VorcastLogName logName = log.type.logName();
    // The user-authorized send returns its error at once, so no promise is needed and sendLimit_
    // does not apply.
    if (background) {
        recordUploadResult(log, vc_.sendLogDataUserAuth(fguid_, logName, log.data, correlationID_));
        return;
    }
    // The lambda may refer to the locals here because awaitSend calls it before returning.
    awaitSend(log, [&](ErrorCompletion done) {
        vc_.sendLogDataDeviceAuth(fguid_, dataSource_, logName, log.data, correlationID_, std::move(done));
    });
}

void LogUploader::uploadBlob(const Log& log, ContentTypes contentType, bool background)
{
    const std::string type(rawValue(contentType));
    awaitSend(log, [&](ErrorCompletion done) {
        // The timestamp is taken when the send starts, so it differs between the blobs of one
        // capture; the correlation id is what ties them together.
        const auto ts = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now());
        if (background)
            vc_.sendBlobDataUserAuth(fguid_, dataSource_, log.logFilePathComponent, ts, type, log.data, correlationID_,
                                     log.metadata, std::move(done));
        else
            vc_.sendBlobDataDeviceAuth(fguid_, dataSource_, log.logFilePathComponent, ts, type, log.data,
                                       correlationID_, log.metadata, std::move(done));
    });
}

void LogUploader::recordUploadResult(const Log& log, const std::optional<LocalizedError>& error)
{
    if (!error) {
        // Stores a full copy, data included, so the result stays valid after the caller's list is
        // gone.
        uploadedLogs_.push_back(log);
        return;
    }
    recordUploadFailure(log.name, log.type.logName().description(), error->localizedDescription());
}

void LogUploader::recordUploadFailure(const std::string& name, const std::string& logName, const std::string& error)
{
    appLog().log(fmt::format("capture log {} - {} failed to upload: {}", name, logName, error));
    // Only the log's name goes into the entry, as "send_a" for a log "a"; the reason stays in the
    // application log.
    errorLogs_.push_back(ERR_LP_SEND_PREFIX + name);
}

}  // namespace quiven
