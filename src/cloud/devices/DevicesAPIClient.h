// The client of the cloud service's device telemetry endpoints, below the environment's API base
// address + "devices/v2": event submission, the device event list, the BLOB upload's start and
// completion and the whole upload in parts (BlobUpload.h), and the event decoder that the event
// queue and the watch-list channel share (VorcastEventDecoder).
//
// A value: copies share one session and nothing else; it keeps no environment, token or cache.
// Creating one stores its environment as the whole process's (NetworkConfiguration), while each
// client keeps the base address it read. Every request completes exactly once with one of (the
// record, a DeviceAPIError the service named, another error): before the call returns when the
// request could not be built, otherwise on the session's queue (never the main thread). Device
// and upload identifiers go into the path as one segment each (CloudAPI::pathSegment), so
// outside text cannot change which path is asked.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/core/CloudAPI.h"
#include "cloud/core/DeviceAPIError.h"
#include "foundation/NetworkEnvironment.h"
#include "security/Rfc3339.h"
#include "telemetryevents/BlobUploadRecords.h"
#include "telemetryevents/DeviceEventResponse.h"
#include "telemetryevents/DeviceVorcastEventList.h"
#include "telemetryevents/VorcastEventDecoder.h"
#include "telemetryevents/VorcastEventSubmission.h"
#include "cloud/devices/BlobUpload.h"

namespace quiven {

class DevicesAPIClient : public VorcastEventDecoder {
public:
    template <class T>
    using Completion = CloudAPI::TypedCompletion<T, DeviceAPIError>;
    using UploadCompletion = BlobUpload::Completion;

    // BLOB metadata keys with a meaning of their own; the client neither adds nor checks them.
    enum class BlobMetadataSpecialKeys { quivenVersion };
    static std::string_view rawValue(BlobMetadataSpecialKeys key);  // "qvn_version"
    static std::optional<BlobMetadataSpecialKeys> blobMetadataSpecialKeyFromRaw(std::string_view text);

    // Stores `env` as the process's environment and reads its API base address. Must not run on
    // the network configuration's own lock (it takes it twice).
    explicit DevicesAPIClient(NetworkEnvironment env);

    const CloudAPI& cloud() const { return cloud_; }

    // POST device/{deviceID}/events with {"events": [...]}.
    // `observer` sees the reply's head first (its "Retry-After" when the service is busy).
    void submitVorcastEvent(const std::string& authToken, const std::string& deviceID,
                            std::vector<VorcastEventPtr> events, Completion<VorcastEventSubmission> completion,
                            CloudAPI::ReplyObserver observer = nullptr) const;
    // GET device/{deviceID}/events/device_evts with the query of deviceEventsQuery.
    void listDeviceEvents(const std::string& authToken, const std::string& deviceID,
                          const std::optional<std::string>& fru, const std::optional<Date>& startTS,
                          const std::optional<Date>& endTS, int64_t pageSize,
                          const std::optional<std::string>& pageMarker, Completion<DeviceEventResponse> completion) const;
    // page_size, then fru, start_ts, end_ts and page_marker when given, dates as RFC 3339 texts
    // with milliseconds in UTC.
    static CloudAPI::QueryItems deviceEventsQuery(const std::optional<std::string>& fru,
                                                  const std::optional<Date>& startTS, const std::optional<Date>& endTS,
                                                  int64_t pageSize, const std::optional<std::string>& pageMarker);

    // POST device/{deviceID}/events/blob/upload with a DCSMStartBlobUploadBody.
    template <class T>
    void startBlobUpload(const std::string& authToken, const std::string& deviceID, const std::string& blobID, Date ts,
                         int64_t size, const std::string& contentType, const std::optional<std::string>& correlationID,
                         const std::optional<std::map<std::string, T>>& metadata,
                         Completion<DCSMBlobUploadResponse> completion) const
    {
        const std::optional<DCSMStartBlobUploadBody<T>> body =
            DCSMStartBlobUploadBody<T>{blobID, ts, size, contentType, correlationID, metadata};
        cloud_.apiRequest<DCSMBlobUploadResponse, DeviceAPIError>(startPath(deviceID), "POST", authToken, std::nullopt,
                                                                  false, std::nullopt, body, std::move(completion));
    }
    // POST device/{deviceID}/events/blob/upload/{uploadID}/complete.
    void completeBlobUpload(const std::string& authToken, const std::string& deviceID, const std::string& uploadID,
                            const std::string& blobID, Date ts, std::vector<std::string> eTags,
                            const std::optional<std::string>& correlationID,
                            Completion<DCSMBlobUploadCompleteResponse> completion) const;

    // The whole upload: the start (with the given metadata, or an empty object), every part PUT
    // to its address, the completion. The bytes are held, not copied, until the run ends.
    // `completion` may be empty; the log lines tell the outcome either way.
    // `useConstrainedNetworks` has no meaning on this platform (every network may carry the
    // parts) and is accepted for the callers' sake.
    template <class T>
    void uploadBlob(const std::string& authToken, const std::string& deviceID, const std::string& blobID, Date ts,
                    const std::string& contentType, std::shared_ptr<const std::string> data,
                    const std::optional<std::string>& correlationID, const std::optional<std::map<std::string, T>>& metadata,
                    bool useConstrainedNetworks, UploadCompletion completion) const
    {
        (void)useConstrainedNetworks;
        auto run = BlobUpload::make(*this, authToken, deviceID, blobID, ts, contentType, std::move(data), correlationID,
                                    std::move(completion));
        startBlobUpload<T>(authToken, deviceID, blobID, ts, run->size(), contentType, correlationID,
                           metadata.value_or(std::map<std::string, T>{}),
                           [run](std::optional<DCSMBlobUploadResponse> response, std::optional<DeviceAPIError> named,
                                 std::optional<CloudAPIError> other) {
                               run->started(std::move(response), named, std::move(other));
                           });
    }
    // The same over bytes the run takes over.
    template <class T>
    void uploadBlob(const std::string& authToken, const std::string& deviceID, const std::string& blobID, Date ts,
                    const std::string& contentType, std::string data, const std::optional<std::string>& correlationID,
                    const std::optional<std::map<std::string, T>>& metadata, bool useConstrainedNetworks,
                    UploadCompletion completion) const
    {
        uploadBlob<T>(authToken, deviceID, blobID, ts, contentType, std::make_shared<const std::string>(std::move(data)),
                      correlationID, metadata, useConstrainedNetworks, std::move(completion));
    }

private:
    static std::string devicePath(const std::string& deviceID);
    static std::string startPath(const std::string& deviceID);

    CloudAPI cloud_;
};

}  // namespace quiven
