// The applications' telemetry senders. Two routes:
// - the agent route (user authorisation): the event is encoded here and handed over the link to
//   the telemetry agent, which stores it and later submits it with the signed-in user's token;
//   the sender learns only whether the hand-over could be tried;
// - the direct route (device authorisation): the event or BLOB goes at once to the devices API
//   with the device's own token (DeviceIdentity), and a completion tells the outcome.
// The user-token BLOB upload is direct too, with the signed-in user's token.
//
// Every operation reports through its result or its completion (exactly once, on whatever
// thread the identity or the cloud client answers on) and logs each failure once to appLog.
// Events one process makes never share a millisecond: the agent's store names an event by its
// time to the millisecond, so the senders' clock moves on by 1 ms when two events would meet.
#pragma once

#include "deviceapi/LocalizedError.h"
#include "telemetryevents/DeviceEvtVCData.h"
#include "telemetryevents/DeviceEvtVorcastEvent.h"
#include "telemetryevents/VorcastTaskInterface.h"
#include "cloud/devices/DevicesAPIClient.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quiven {

class DriverClient;

// The name a log's content is reported under: its family and its own name.
struct VorcastLogName {
    std::string prefix;      // "qvn.log" for device log pages, "host.log" for the host's logs
    std::string qvnLogName;  // the page's catalogue name ("fwinfo") or a host log name below

    // prefix "." own name: the event's metadata key and the name in every sender's log line.
    std::string description() const { return prefix + "." + qvnLogName; }
    bool operator==(const VorcastLogName&) const = default;

    static const std::string& qvnLog();       // "qvn.log"
    static const std::string& hostLog();      // "host.log"
    static const std::string& hostInfo();     // "host_info"
    static const std::string& hostOSLog();    // "host_oslog"
    static const std::string& hostPanic();    // "host_panic"
    static const std::string& hostCapture();  // "host_capture"
    static const std::string& hostFaults();   // "host_faults"
};

// A log's bytes that are no JSON document, or an event that JSON cannot hold.
struct VorcastDataError {
    enum class Case { decoding, encoding };
    Case kind;
    std::string message;

    std::string_view code() const { return kind == Case::decoding ? "VORCAST_DATA_DECODING" : "VORCAST_DATA_ENCODING"; }
    std::string localizedDescription() const { return message; }
    bool operator==(const VorcastDataError&) const = default;
};

struct Vorcast {
    // The agent's queue over the link; null when no connection could be set up. Copies share it.
    std::shared_ptr<VorcastTaskInterface> handler;

    // The process link's proxy (VorcastTasks::global().taskHandler()).
    Vorcast();
    explicit Vorcast(std::shared_ptr<VorcastTaskInterface> handler) : handler(std::move(handler)) {}

    // Agent route. Pauses first (100 ms; the setting QUIVEN_VORCAST_SUBMIT_PAUSE_MS), then
    // decodes and encodes before it looks at the handler, so a bad document gives its decoding
    // error even without one. No error once the event was handed over.
    std::optional<LocalizedError> sendLogDataUserAuth(const std::string& fguid, const VorcastLogName& logName,
                                                      std::string_view data, const std::string& correlationID) const;
    // Agent route: asks the agent to process its queue now.
    std::optional<LocalizedError> processEventsNow() const;

    // Direct route. Empty data completes with no error and sends nothing.
    void sendLogDataDeviceAuth(const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                               const VorcastLogName& logName, std::string data, const std::string& correlationID,
                               ErrorCompletion completion = {}) const;

    // Direct route, one device event; the outcome's lists are not looked at.
    template <class T>
    void sendEventDeviceAuth(const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                             DeviceEvtVCData<T> eventData, const std::string& correlationID,
                             ErrorCompletion completion = {}) const
    {
        const std::string name = eventData.event;
        auto data = std::make_shared<const DeviceEvtVCData<T>>(std::move(eventData));
        submitDeviceEvent(fguid, std::move(driverClient), name,
                          [fguid, correlationID, data](Date ts) -> VorcastEventPtr {
                              return std::make_shared<DeviceEvtVorcastEvent<T>>(
                                  VorcastEventFields{.correlationID = correlationID, .deviceID = fguid, .ts = ts,
                                                     .eventSubject = "qcsn_" + fguid},
                                  *data);
                          },
                          std::move(completion));
    }

    // A whole BLOB with the device's token; useConstrainedNetworks is always asked for.
    template <class T>
    void sendBlobDataDeviceAuth(const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                                const std::string& blobID, Date ts, const std::string& contentType, std::string data,
                                const std::string& correlationID, std::optional<std::map<std::string, T>> metadata,
                                ErrorCompletion completion = {}) const
    {
        sendBlob(BlobAuth::device, fguid, std::move(driverClient),
                 blobUpload<T>(fguid, blobID, ts, contentType, std::move(data), correlationID, std::move(metadata)),
                 std::move(completion));
    }
    // The same with the signed-in user's token, from a new account manager on the main queue;
    // the driver client is not used.
    template <class T>
    void sendBlobDataUserAuth(const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                              const std::string& blobID, Date ts, const std::string& contentType, std::string data,
                              const std::string& correlationID, std::optional<std::map<std::string, T>> metadata,
                              ErrorCompletion completion = {}) const
    {
        sendBlob(BlobAuth::user, fguid, std::move(driverClient),
                 blobUpload<T>(fguid, blobID, ts, contentType, std::move(data), correlationID, std::move(metadata)),
                 std::move(completion));
    }

    // Told once when a first power-on run has ended (its sends answered too), with whether it
    // sent the "hw.1pod" event; the applications pass none, tests wait on it.
    using PowerOnDone = std::function<void(bool eventSent)>;

    // The first power-on report: reads the pages "fwinfo" and "hwconf" through the driver
    // client, sends each as log data, then, when both were read and the hardware page names an
    // mguid and a first power-on time, the "hw.1pod" event; all by the direct route under one
    // correlation id "1pod_<fguid>_<seconds>". Returns at once; the pages' steps and the event
    // run on the driver client's queue.
    void sendDevice1Pod(const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                        PowerOnDone done = {}) const;
    // Asks the cloud, with the device's token, for the device's record, and runs sendDevice1Pod
    // only when the record has no first power-on time. The request goes through a cloud client of
    // its own that holds only that token, so no other request can take it. Returns at once;
    // `done` hears whether a report ran, after it ended.
    void confirmDevice1Pod(const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                           std::function<void(bool reported)> done = {}) const;

    // prefix "_" fguid "_" whole seconds since 1970 of `now` (the fraction dropped).
    static std::string makeCorrelationID(const std::string& prefix, const std::string& fguid);
    static std::string makeCorrelationID(const std::string& prefix, const std::string& fguid, Date now);

    // The time of the next event this process makes: now, or 1 ms after the last one.
    static Date nextEventTime();

    // The failure of a BLOB upload's outcome: the API error when there is one, else the other.
    static std::optional<LocalizedError> uploadFailure(std::optional<DeviceAPIError> named,
                                                       std::optional<BlobUpload::OtherError> other);

    // Where the direct route gets a device's token: its DeviceIdentity. A test may put another
    // source in, for answers the identity never gives (neither a token nor an error); an empty
    // source puts the identity back.
    using TokenCompletion = std::function<void(std::optional<std::string>, std::optional<LocalizedError>)>;
    using DeviceTokenSource =
        std::function<void(const std::string& fguid, std::shared_ptr<DriverClient> driverClient, TokenCompletion)>;
    static void setDeviceTokenSource(DeviceTokenSource source);

private:
    enum class BlobAuth { device, user };
    using Upload = std::function<void(const DevicesAPIClient& client, const std::string& token,
                                      DevicesAPIClient::UploadCompletion done)>;

    template <class T>
    static Upload blobUpload(const std::string& fguid, const std::string& blobID, Date ts,
                             const std::string& contentType, std::string data, const std::string& correlationID,
                             std::optional<std::map<std::string, T>> metadata)
    {
        auto bytes = std::make_shared<const std::string>(std::move(data));
        return [=](const DevicesAPIClient& client, const std::string& token, DevicesAPIClient::UploadCompletion done) {
            client.uploadBlob<T>(token, fguid, blobID, ts, contentType, bytes, correlationID, metadata, true,
                                 std::move(done));
        };
    }

    void submitDeviceEvent(const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                           const std::string& eventName, std::function<VorcastEventPtr(Date)> makeEvent,
                           ErrorCompletion completion) const;
    void sendBlob(BlobAuth auth, const std::string& fguid, std::shared_ptr<DriverClient> driverClient, Upload upload,
                  ErrorCompletion completion) const;
};

}  // namespace quiven
