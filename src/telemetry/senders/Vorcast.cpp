/*
 * Sends a device's logs, events and blobs, authorised either by the user's account or by the
 * device's own token. User-authorised logs are wrapped in an event and given to the task handler
 * over XPC, while user-authorised blobs first refresh the account on the main thread.
 * Device-authorised requests pass through withDeviceToken, which obtains a token and then
 * continues with the actual submission. Methods that take a completion report through it, and the
 * others return the failure directly. The token source and the last event time are shared by the
 * whole process.
 */
#include "telemetry/senders/Vorcast.h"

#include "account/UserAccountManager.h"
#include "deviceaccount/identity/DeviceIdentity.h"
#include "foundation/NetworkEnvManager.h"
#include "foundation/host/AppLog.h"
#include "foundation/host/HostInfo.h"
#include "foundation/logs/LogExport.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/oslog/OSLog.h"
#include "security/JSONValue.h"
#include "telemetryevents/DCSMVorcastEvent.h"
#include "telemetryevents/VorcastTasks.h"
#include "eventqueue/VorcastError.h"

#include <QCoroTask>

#include <atomic>
#include <mutex>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace quiven {

namespace {

// Returns one lasting string per distinct text, so the log name accessors can hand out references
// that stay valid for the life of the process. The lock covers the lookup as well, since looking
// up a new text inserts an empty slot into the map.
const std::string& constant(const char* text)
{
    // Never destroyed: senders may still run on pool threads while the process exits.
    static std::mutex mutex;
    static auto* names = new std::map<std::string, const std::string*>;
    std::lock_guard lock(mutex);
    auto& slot = (*names)[text];
    if (!slot)
        slot = new std::string(text);
    return *slot;
}

// The wait before each user-authorised log, in milliseconds. The environment setting counts only
// if the entire text is a number that is not negative: "250" gives 250 and "0" turns the wait off,
// while "250ms" and "-5" fall back to 100.
std::chrono::milliseconds submitPause()
{
    if (const char* setting = std::getenv("QUIVEN_VORCAST_SUBMIT_PAUSE_MS"); setting && *setting) {
        char* end = nullptr;
        const long value = std::strtol(setting, &end, 10);
        if (end && *end == '\0' && value >= 0)
            return std::chrono::milliseconds(value);
    }
    return std::chrono::milliseconds(100);
}

void log(const std::string& line)
{
    appLog().log(line);
}

// A submission's outcome: the API error wins over the other error.
std::optional<LocalizedError> submitFailure(const std::optional<DeviceAPIError>& named,
                                            const std::optional<CloudAPIError>& other)
{
    if (named)
        return *named;
    if (other)
        return *other;
    return std::nullopt;
}

// The general-metadata event of one log: {name: document}, flattenable when the log is a
// statistics page.
std::shared_ptr<DCSMVorcastEvent> logEvent(const std::string& fguid, const VorcastLogName& logName,
                                           JSONValue document, const std::string& correlationID, bool withHost)
{
    JSONValue::Object metadata;
    metadata.emplace(logName.description(), std::move(document));
    DCSMVCData data(JSONValue(std::move(metadata)),
                    DCSMVCData::MetadataKeyAttributes{.flattenableDict = isStatsLogName(logName.qvnLogName)});
    // The time comes from nextEventTime, so two logs wrapped within the same millisecond still get
    // different times.
    VorcastEventFields fields{.correlationID = correlationID,
                              .deviceID = fguid,
                              .ts = Vorcast::nextEventTime(),
                              .eventSubject = "qcsn_" + fguid};
    // True for user-authorised logs only; a device-authorised event leaves the host fields at
    // their defaults.
    if (withHost) {
        fields.hostname = hostName();
        fields.hostID = kextHostID();
    }
    return std::make_shared<DCSMVorcastEvent>(std::move(fields), std::move(data));
}

// Empty text without an error, which happens when a token source delivers neither a token nor an
// error.
std::string describe(const std::optional<LocalizedError>& error)
{
    return error ? error->localizedDescription() : std::string();
}

// Allocated once and not freed, like the source it guards, so both stay usable on threads that
// still run while the process exits.
std::mutex& tokenSourceMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

Vorcast::DeviceTokenSource& tokenSource()
{
    static auto* source = new Vorcast::DeviceTokenSource;
    return *source;
}

// The device's token, then `then` with it; without one the "no access token" line and the
// completion with the identity's error or noAccessToken. The identity and the client live until
// the completion has run.
void withDeviceToken(const std::string& fguid, std::shared_ptr<DriverClient> driverClient, const std::string& sender,
                     ErrorCompletion completion,
                     std::function<void(std::shared_ptr<const DevicesAPIClient>, std::string, ErrorCompletion)> then)
{
    auto client = std::make_shared<const DevicesAPIClient>(NetworkEnvManager::shared().env);
    Vorcast::DeviceTokenSource source;
    {
        // The source is copied under the lock and called after its release, so a source that calls
        // back at once, or that installs another source, does not deadlock.
        std::lock_guard lock(tokenSourceMutex());
        source = tokenSource();
    }
    // Used when no source is installed. The identity is captured by its own callback, which keeps
    // it alive until the token or the error has arrived.
    if (!source)
        source = [](const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                    Vorcast::TokenCompletion done) {
            auto identity = std::make_shared<const DeviceIdentity>(fguid, std::move(driverClient));
            identity->getAccessToken([identity, done = std::move(done)](std::optional<std::string> token,
                                                                        std::optional<LocalizedError> error) {
                done(std::move(token), std::move(error));
            });
        };
    // Mutable because the completion is moved onward when a token arrives; a source must therefore
    // call back only once.
    source(fguid, std::move(driverClient), [client, sender, completion = std::move(completion),
                              then = std::move(then)](std::optional<std::string> token,
                                                      std::optional<LocalizedError> error) mutable {
        // An error wins even when a token comes with it.
        if (!token || error) {
            log("Vorcast." + sender + ": no access token: " + describe(error));
            if (completion)
                completion(error ? *error : LocalizedError(VorcastError::noAccessToken()));
            return;
        }
        // From here `then` owns the completion and has to see that it is called.
        then(client, *token, std::move(completion));
    });
}

}  // namespace

const std::string& VorcastLogName::qvnLog() { return constant("qvn.log"); }
const std::string& VorcastLogName::hostLog() { return constant("host.log"); }
const std::string& VorcastLogName::hostInfo() { return constant("host_info"); }
const std::string& VorcastLogName::hostOSLog() { return constant("host_oslog"); }
const std::string& VorcastLogName::hostPanic() { return constant("host_panic"); }
const std::string& VorcastLogName::hostCapture() { return constant("host_capture"); }
const std::string& VorcastLogName::hostFaults() { return constant("host_faults"); }

Vorcast::Vorcast()
{
    // The handler is looked up once, here. An object made while none is available stays without
    // one, and its user-authorised log sends return noHandler.
    if (auto proxy = VorcastTasks::global().taskHandler())
        handler = std::move(*proxy);
}

// Applies to requests that start afterwards; one already under way keeps the copy it took. An
// empty source brings back the DeviceIdentity default.
void Vorcast::setDeviceTokenSource(DeviceTokenSource source)
{
    std::lock_guard lock(tokenSourceMutex());
    tokenSource() = std::move(source);
}

std::optional<LocalizedError> Vorcast::uploadFailure(std::optional<DeviceAPIError> named,
                                                     std::optional<BlobUpload::OtherError> other)
{
    if (named)
        return *named;
    // The other error is itself one of several types, and the visit wraps whichever one it holds.
    if (other)
        return std::visit([](const auto& e) { return LocalizedError(e); }, *other);
    return std::nullopt;
}

// Gives times that strictly increase by at least a millisecond across all threads of the process,
// even if the clock stands still or is set back. With 1000 as the last value, a clock at 1005
// gives 1005; a clock at 1000 or at 900 gives 1001.
Date Vorcast::nextEventTime()
{
    using std::chrono::milliseconds;
    static std::atomic<int64_t> last{0};
    const Date now = DateClock::now();
    const int64_t ms = std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count();
    int64_t previous = last.load();
    int64_t next = ms;
    do {
        // A failed exchange reloads `previous` with the value another thread stored, so the
        // maximum has to be computed again on each pass.
        next = std::max(ms, previous + 1);
    } while (!last.compare_exchange_weak(previous, next));
    // The clock was ahead of the last event, so its full precision is kept; a time that was pushed
    // forward has whole milliseconds only.
    if (next == ms)
        return now;
    return Date(std::chrono::duration_cast<std::chrono::microseconds>(milliseconds(next)));
}

std::string Vorcast::makeCorrelationID(const std::string& prefix, const std::string& fguid)
{
    return makeCorrelationID(prefix, fguid, DateClock::now());
}

// For the prefix "log", the device "A1" and 1'700'000'000'999'999 microseconds the result is
// "log_A1_1700000000". Calls for the same prefix and device within one second give the same ID.
std::string Vorcast::makeCorrelationID(const std::string& prefix, const std::string& fguid, Date now)
{
    // Whole seconds toward zero, also before 1970.
    const int64_t micros = now.time_since_epoch().count();
    // Integer division cuts toward zero: -1'500'000 microseconds become -1, not -2.
    return prefix + "_" + fguid + "_" + std::to_string(micros / 1'000'000);
}

// Returns a failure to decode, to encode or to find a handler. No error means only that the event
// was handed over: a later submission error reaches the log but not the caller.
std::optional<LocalizedError> Vorcast::sendLogDataUserAuth(const std::string& fguid, const VorcastLogName& logName,
                                                           std::string_view data,
                                                           const std::string& correlationID) const
{
    // Blocks the calling thread, which spaces out a series of logs. It comes first, so a log that
    // then fails to decode has waited too.
    if (const auto pause = submitPause(); pause.count() > 0)
        std::this_thread::sleep_for(pause);
    const std::string name = logName.description();
    auto document = JSONValue::decode(data);
    if (!document) {
        log("Vorcast.sendLogDataUserAuth failed to decode data " + name + " to JSONValue: " +
            document.error().message + "\n");
        return VorcastDataError{VorcastDataError::Case::decoding, document.error().message};
    }
    auto encoded = logEvent(fguid, logName, std::move(*document), correlationID, true)->encodeText();
    if (!encoded) {
        log("failed to encode DCSM data " + name + ": " + encoded.error().message + "\n");
        return VorcastDataError{VorcastDataError::Case::encoding, encoded.error().message};
    }
    if (!handler) {
        log("failed to set up XPC connection to VorcastService");
        return VorcastError::noHandler();
    }
    // The name is captured by value, because the error may arrive after this method has returned.
    handler->submitEvent(*encoded, [name](const platform::xpc::Error& error) {
        log("failed to submit event " + name + ": " + error.localizedDescription + "\n");
    });
    return std::nullopt;
}

std::optional<LocalizedError> Vorcast::processEventsNow() const
{
    if (!handler) {
        log("failed to set up XPC connection to VorcastService");
        return VorcastError::noHandler();
    }
    // Only passes the request on; the return value says nothing about how the events fared.
    handler->processEventsNow();
    return std::nullopt;
}

void Vorcast::sendLogDataDeviceAuth(const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                                    const VorcastLogName& logName, std::string data, const std::string& correlationID,
                                    ErrorCompletion completion) const
{
    const std::string name = logName.description();
    // Nothing to send counts as success: no token is requested and the completion runs before this
    // method returns.
    if (data.empty()) {
        if (completion)
            completion(std::nullopt);
        return;
    }
    // Decoded before the token is requested, so malformed data fails at once and without any token
    // request.
    auto document = JSONValue::decode(std::string_view(data));
    if (!document) {
        log("Vorcast.sendLogDataDeviceAuth failed to decode data " + name + " to JSONValue: " +
            document.error().message + "\n");
        if (completion)
            completion(VorcastDataError{VorcastDataError::Case::decoding, document.error().message});
        return;
    }
    // The continuation owns copies of everything it needs, since the token may arrive after the
    // caller's arguments are gone.
    withDeviceToken(
        fguid, std::move(driverClient), "sendLogDataDeviceAuth", std::move(completion),
        [fguid, logName, name, correlationID, document = std::move(*document)](
            std::shared_ptr<const DevicesAPIClient> client, std::string token, ErrorCompletion completion) {
            // The event is built once the token is there, so its time is that of the submission
            // and not of the call.
            std::vector<VorcastEventPtr> events{logEvent(fguid, logName, document, correlationID, false)};
            // The callback captures the client only to keep it alive until the answer has arrived.
            client->submitVorcastEvent(
                token, fguid, std::move(events),
                [client, name, completion](std::optional<VorcastEventSubmission> submission,
                                           std::optional<DeviceAPIError> named, std::optional<CloudAPIError> other) {
                    std::optional<LocalizedError> failure = submitFailure(named, other);
                    if (failure) {
                        log("Vorcast.sendLogDataDeviceAuth: failed to submit event " + name + ": " +
                            failure->localizedDescription());
                    } else if (submission && !submission->rejectedEvents.empty()) {
                        log("Vorcast.sendLogDataDeviceAuth: failed to submit event " + name + ": rejected");
                        failure = VorcastError::logEventRejected();
                    } else {
                        log("Vorcast.sendLogDataDeviceAuth: event " + name + " accepted");
                    }
                    if (completion)
                        completion(failure);
                });
        });
}

// The caller supplies a function instead of a finished event, so that the event is made, with a
// fresh time, only after the token has arrived. If there is no token, the function is not called
// and the completion gets the error.
void Vorcast::submitDeviceEvent(const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                                const std::string& eventName, std::function<VorcastEventPtr(Date)> makeEvent,
                                ErrorCompletion completion) const
{
    withDeviceToken(
        fguid, std::move(driverClient), "sendEventDeviceAuth", std::move(completion),
        [fguid, eventName, makeEvent = std::move(makeEvent)](std::shared_ptr<const DevicesAPIClient> client,
                                                             std::string token, ErrorCompletion completion) {
            std::vector<VorcastEventPtr> events{makeEvent(nextEventTime())};
            client->submitVorcastEvent(
                token, fguid, std::move(events),
                [client, eventName, completion](std::optional<VorcastEventSubmission>,
                                                std::optional<DeviceAPIError> named, std::optional<CloudAPIError> other) {
                    std::optional<LocalizedError> failure = submitFailure(named, other);
                    if (failure)
                        log("Vorcast.sendEventDeviceAuth: failed to submit event " + eventName + ": " +
                            failure->localizedDescription());
                    if (completion)
                        completion(failure);
                });
        });
}

namespace {

// The upload's outcome: the API error wins over the other error.
DevicesAPIClient::UploadCompletion blobDone(std::shared_ptr<const DevicesAPIClient> client, std::string sender,
                                            ErrorCompletion completion)
{
    // Holds the client until the upload has reported, because the upload function itself receives
    // just a reference to it.
    return [client, sender = std::move(sender), completion = std::move(completion)](
               std::optional<DeviceAPIError> named, std::optional<BlobUpload::OtherError> other) {
        const std::optional<LocalizedError> failure = Vorcast::uploadFailure(std::move(named), std::move(other));
        if (failure)
            log("Vorcast." + sender + ": error sending blob: " + failure->localizedDescription());
        else
            log("Vorcast." + sender + ": blob accepted");
        if (completion)
            completion(failure);
    };
}

// The parameters are taken by value so that they live in the coroutine's frame across the
// co_await; references could dangle by the time the account is refreshed.
QCoro::Task<void> uploadWithUserToken(std::function<void(const DevicesAPIClient&, const std::string&,
                                                         DevicesAPIClient::UploadCompletion)>
                                          upload,
                                      ErrorCompletion completion)
{
    auto client = std::make_shared<const DevicesAPIClient>(NetworkEnvManager::shared().env);
    auto manager = UserAccountManager::create();
    // The manager is a local of the coroutine and so outlives the refresh it performs.
    auto account = co_await manager->refreshAccountIfNeeded();
    if (!account) {
        log("Vorcast.sendBlobDataUserAuth: no user access token: " + account.error().localizedDescription());
        if (completion)
            completion(account.error());
        co_return;
    }
    // The coroutine ends after this call, possibly before the upload does; from then on the client
    // is kept alive by the pointer inside blobDone.
    upload(*client, account->accessToken(), blobDone(client, "sendBlobDataUserAuth", std::move(completion)));
}

}  // namespace

// The user's path uses neither the device ID nor the driver client, since the upload function
// already knows what to send and needs only a client and a token.
void Vorcast::sendBlob(BlobAuth auth, const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                       Upload upload, ErrorCompletion completion) const
{
    if (auth == BlobAuth::user) {
        // The account manager's operations are coroutines of the main thread.
        platform::dispatch::Queue::main().async(
            [upload = std::move(upload), completion = std::move(completion)]() mutable {
                // The returned task is dropped; the coroutine goes on by itself and reports
                // through the completion.
                uploadWithUserToken(std::move(upload), std::move(completion));
            });
        return;
    }
    // If no device token can be had, the upload function is not called and withDeviceToken
    // completes with the error.
    withDeviceToken(fguid, std::move(driverClient), "sendBlobDataDeviceAuth", std::move(completion),
                    [upload = std::move(upload)](std::shared_ptr<const DevicesAPIClient> client, std::string token,
                                                 ErrorCompletion completion) {
                        upload(*client, token, blobDone(client, "sendBlobDataDeviceAuth", std::move(completion)));
                    });
}

}  // namespace quiven
