/*
 * Turns calls about a device's events and blob uploads into requests on a CloudAPI whose base
 * address ends in "devices/v2". The static helpers build paths and queries, and the request
 * methods add the method, token and body and name DeviceAPIError as the error type. Results come
 * back through the completion passed in, not as return values. BlobUpload calls completeBlobUpload
 * as the last step of its run.
 */
#include "cloud/devices/DevicesAPIClient.h"

#include <utility>

#include "cloud/core/NetworkConfiguration.h"

namespace quiven {

namespace {

// Selecting the environment has to come before the base address is read. The selection is made on
// the shared configuration and stays there after the client is built. No slash is added before
// "devices/v2", so the base address must end with one.
std::string devicesBase(NetworkEnvironment env)
{
    auto& configuration = NetworkConfiguration::shared();
    configuration.setEnvironment(env);
    return configuration.getBaseURL() + "devices/v2";
}

}  // namespace

std::string_view DevicesAPIClient::rawValue(BlobMetadataSpecialKeys key)
{
    // Without a default case, the compiler can warn when a new key is not handled. A value outside
    // the enumeration falls through to an empty view.
    switch (key) {
    case BlobMetadataSpecialKeys::quivenVersion:
        return "qvn_version";
    }
    return {};
}

std::optional<DevicesAPIClient::BlobMetadataSpecialKeys> DevicesAPIClient::blobMetadataSpecialKeyFromRaw(
    std::string_view text)
{
    // The reverse of rawValue, so a new key has to be added to both. The match is exact, including
    // case, and unknown text gives none.
    if (text == "qvn_version")
        return BlobMetadataSpecialKeys::quivenVersion;
    return std::nullopt;
}

DevicesAPIClient::DevicesAPIClient(NetworkEnvironment env) : cloud_(devicesBase(env)) {}

std::string DevicesAPIClient::devicePath(const std::string& deviceID)
{
    // The ID goes through pathSegment because it is data inside a path; the fixed parts around it
    // are written as they stand.
    return "device/" + CloudAPI::pathSegment(deviceID);
}

std::string DevicesAPIClient::startPath(const std::string& deviceID)
{
    // completeBlobUpload extends this path. With IDs that pathSegment leaves unchanged, device
    // "d1" and upload "u1" give "device/d1/events/blob/upload/u1/complete".
    return devicePath(deviceID) + "/events/blob/upload";
}

void DevicesAPIClient::submitVorcastEvent(const std::string& authToken, const std::string& deviceID,
                                          std::vector<VorcastEventPtr> events,
                                          Completion<VorcastEventSubmission> completion,
                                          CloudAPI::ReplyObserver observer) const
{
    const std::optional<DeviceVorcastEventList> body = DeviceVorcastEventList{std::move(events)};
    cloud_.apiRequest<VorcastEventSubmission, DeviceAPIError>(devicePath(deviceID) + "/events", "POST", authToken,
                                                              std::nullopt, false, std::nullopt, body,
                                                              std::move(completion), std::move(observer));
}

CloudAPI::QueryItems DevicesAPIClient::deviceEventsQuery(const std::optional<std::string>& fru,
                                                         const std::optional<Date>& startTS,
                                                         const std::optional<Date>& endTS, int64_t pageSize,
                                                         const std::optional<std::string>& pageMarker)
{
    // The page size is always sent, while the other items appear only when given, so an absent
    // filter leaves no empty item behind. A size of 50 and a fru of "a" alone give page_size=50
    // and fru=a, in that order.
    CloudAPI::QueryItems items{{"page_size", std::to_string(pageSize)}};
    if (fru)
        items.push_back({"fru", *fru});
    if (startTS)
        items.push_back({"start_ts", toRfc3339(*startTS)});
    if (endTS)
        items.push_back({"end_ts", toRfc3339(*endTS)});
    if (pageMarker)
        items.push_back({"page_marker", *pageMarker});
    return items;
}

void DevicesAPIClient::listDeviceEvents(const std::string& authToken, const std::string& deviceID,
                                        const std::optional<std::string>& fru, const std::optional<Date>& startTS,
                                        const std::optional<Date>& endTS, int64_t pageSize,
                                        const std::optional<std::string>& pageMarker,
                                        Completion<DeviceEventResponse> completion) const
{
    const std::optional<CloudAPI::QueryItems> query = deviceEventsQuery(fru, startTS, endTS, pageSize, pageMarker);
    cloud_.apiRequest<DeviceEventResponse, DeviceAPIError>(devicePath(deviceID) + "/events/device_evts", "GET",
                                                           authToken, query, false, std::nullopt,
                                                           std::move(completion));
}

void DevicesAPIClient::completeBlobUpload(const std::string& authToken, const std::string& deviceID,
                                          const std::string& uploadID, const std::string& blobID, Date ts,
                                          std::vector<std::string> eTags,
                                          const std::optional<std::string>& correlationID,
                                          Completion<DCSMBlobUploadCompleteResponse> completion) const
{
    // The ETags must arrive in part order, since they are passed on as a plain list without part
    // numbers.
    const std::optional<DCSMCompleteBlobUploadBody> body =
        DCSMCompleteBlobUploadBody{blobID, ts, std::move(eTags), correlationID};
    cloud_.apiRequest<DCSMBlobUploadCompleteResponse, DeviceAPIError>(
        startPath(deviceID) + "/" + CloudAPI::pathSegment(uploadID) + "/complete", "POST", authToken, std::nullopt,
        false, std::nullopt, body, std::move(completion));
}

}  // namespace quiven
