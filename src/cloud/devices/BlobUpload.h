// One run of DevicesAPIClient::uploadBlob from the start answer on: the parts PUT to the
// addresses the answer lists, then the completion request with their ETags.
//
// The object is held, not copied, for the whole run. The parts go out on an HTTP session of the run's own (the cloud's network access, without
// the API's token), one at a time in part order: the next part is sent from the completion of
// the one before, so the run uses one connection to the storage host and never blocks a queue
// while its parts travel, neither the client's nor the session's. Each ETag is kept at its
// part's index and the completion names them in part order. The first part that fails ends the
// run: no further part is sent, and the caller gets unrecoverableBlobUpload as the other error.
// A start answer whose parts do not fit the data (a part size below 1, parts that do not cover
// the data exactly, a part address that is not https, or http to a host other than loopback)
// fails as a start with unrecoverableBlobUpload, before any part is sent. A failed run leaves
// the upload open at the service; there is no request that abandons it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cloud/core/CloudAPIError.h"
#include "cloud/core/DeviceAPIError.h"
#include "cloud/core/HTTPResponse.h"
#include "cloud/core/HTTPSession.h"
#include "cloud/core/TransportError.h"
#include "security/Rfc3339.h"
#include "telemetryevents/BlobUploadRecords.h"

namespace quiven {

class DevicesAPIClient;

class BlobUpload : public std::enable_shared_from_this<BlobUpload> {
public:
    // The error of the client's own making (unrecoverableBlobUpload) or of a request.
    using OtherError = std::variant<CloudAPIError, DeviceAPIError>;
    // Both absent: the object was uploaded and joined.
    using Completion = std::function<void(std::optional<DeviceAPIError>, std::optional<OtherError>)>;

    static std::shared_ptr<BlobUpload> make(const DevicesAPIClient& client, std::string authToken, std::string deviceID,
                                            std::string blobID, Date ts, std::string contentType,
                                            std::shared_ptr<const std::string> data,
                                            std::optional<std::string> correlationID, Completion completion);

    int64_t size() const { return static_cast<int64_t>(data_->size()); }

    // The start request's outcome; runs the rest of the upload.
    void started(std::optional<DCSMBlobUploadResponse> response, std::optional<DeviceAPIError> named,
                 std::optional<CloudAPIError> other);

    // Why the start answer's parts cannot carry `size` bytes; none when they cover them exactly.
    static std::optional<std::string> refusedPlan(const DCSMBlobUploadResponse& response, int64_t size);
    // A part address as a log line may show it: without its query (the signature) or fragment,
    // and without user information.
    static std::string addressForLog(const std::string& url);

private:
    BlobUpload(const DevicesAPIClient& client, std::string authToken, std::string deviceID, std::string blobID, Date ts,
               std::string contentType, std::shared_ptr<const std::string> data,
               std::optional<std::string> correlationID, Completion completion);

    void sendPart(size_t index);
    void partDone(size_t index, const std::optional<std::string>& body, const std::optional<HTTPResponse>& response,
                  const std::optional<TransportError>& error);
    void complete();
    void finish(std::optional<DeviceAPIError> named, std::optional<OtherError> other);

    std::unique_ptr<DevicesAPIClient> client_;
    std::string authToken_, deviceID_, blobID_, contentType_;
    Date ts_;
    std::shared_ptr<const std::string> data_;  // never empty; each part is sent from where it lies
    std::optional<std::string> correlationID_;
    Completion completion_;

    std::mutex mutex_;
    std::optional<DCSMBlobUploadResponse> response_;
    std::shared_ptr<HTTPSession> parts_;      // the run's own session, released when the run ends
    std::vector<std::optional<std::string>> eTags_;  // by part index
};

// The error's description, whichever kind it is.
std::string describe(const BlobUpload::OtherError& error);

}  // namespace quiven
