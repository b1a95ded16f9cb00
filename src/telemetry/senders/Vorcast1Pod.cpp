// The first power-on report and its check against the cloud's record.
#include "telemetry/senders/Vorcast.h"

#include "deviceaccount/identity/DeviceIdentity.h"
#include "cloud/api/CloudFailureText.h"
#include "cloud/api/QuivenAPI.h"
#include "driver/wire.h"
#include "driverclient/DriverClient.h"
#include "foundation/NetworkEnvManager.h"
#include "foundation/host/AppLog.h"
#include "json/Json.h"
#include "foundation/logs/LogExport.h"
#include "logpages/ControllerLog.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/LogHost.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/oslog/OSLog.h"
#include "telemetryevents/Create1PodDeviceEvtData.h"

#include <QCoroTask>

#include <mutex>
#include <span>
#include <string_view>
#include <type_traits>

namespace quiven {

namespace {

void logLine(const std::string& line)
{
    appLog().log(line);
}

// One run's state, written and read only on the driver client's queue.
struct PowerOnRun {
    // The null handler is only a placeholder: the default constructor would fetch the process
    // link's proxy, and sendDevice1Pod puts a copy of the calling sender here before the run
    // starts.
    Vorcast vc{nullptr};
    std::string fguid;
    std::shared_ptr<DriverClient> driverClient;
    std::string correlationID;
    LogHost host;
    std::optional<LogFWInfo> fwinfo;
    std::optional<LogHWConf> hwconf;
    int pending = 2;  // page steps still to run
    Vorcast::PowerOnDone done;
    // The run's parts still going: the final step and each send started; the last to end tells.
    std::mutex mutex;
    // Starts at 1 for the final step, so a page send that is answered early cannot bring the count
    // to 0 before finish has run. With both pages sent it goes 1, 2, 3, and the third end tells
    // `done`.
    int going = 1;
    bool eventSent = false;

    // Has to come before the send it counts: the completion may arrive on another thread before
    // the send call returns.
    void started()
    {
        std::lock_guard lock(mutex);
        ++going;
    }
    void ended()
    {
        // The lock covers only the count, so `done` runs without it and may take its time. Reading
        // eventSent unlocked is fine there, as no part is left that could still write it.
        bool last = false;
        {
            std::lock_guard lock(mutex);
            last = --going == 0;
        }
        if (last && done)
            done(eventSent);
    }
};

// Runs once, from the page step that brings `pending` to 0. It owns the count `going` began with
// and has to give it back on every path, or `done` would never be told.
void finish(const std::shared_ptr<PowerOnRun>& run)
{
    // The stops are silent: no line, no event.
    if (!run->fwinfo || !run->hwconf)
        return run->ended();
    // A page that decoded can still lack what the event needs; a `pod` of 0 counts as no first
    // power-on time, the same as a missing one.
    const LogHWConf& hw = *run->hwconf;
    if (!hw.mguid || hw.mguid->empty() || !hw.pod || *hw.pod == 0)
        return run->ended();
    // Host and firmware versions are extras: a missing one goes out as an empty string and does
    // not stop the event.
    Device1PodMetadata metadata{
        .firstPowerOnTS = Date(std::chrono::seconds(*hw.pod)),
        .kextVersion = run->host.driver_version.value_or(""),
        .appVersion = run->host.app_version.value_or(""),
        .qvnVersion = run->fwinfo->qvn ? run->fwinfo->qvn->version.value_or("") : std::string(),
        .hostHardware = run->host.machine.value_or(""),
        .hostSoftware = run->host.os_version.value_or(""),
    };
    {
        // Set before the send, because the event's completion may be the last part to end and hand
        // the flag to `done`. It tells that the send was begun, whatever its outcome.
        std::lock_guard lock(run->mutex);
        run->eventSent = true;
    }
    // No started() here: the event takes over the final step's own count, and its completion
    // releases it.
    run->vc.sendEventDeviceAuth(run->fguid, run->driverClient,
                                create1PodDeviceEvtData(*hw.mguid, run->fguid, std::move(metadata), false),
                                run->correlationID, [run](std::optional<LocalizedError>) { run->ended(); });
}

// Handles one page's answer: decodes it into `slot`, a field of `run`, and sends the raw page on
// as log data. The two pages may come in either order, since only the last one to leave calls
// finish.
template <class Record>
void pageStep(const std::shared_ptr<PowerOnRun>& run, uint8_t lid, std::optional<Record>& slot,
              const std::optional<std::vector<uint8_t>>& bytes, const std::optional<LocalizedError>& error)
{
    // Each path has to leave exactly once. `pending` goes 2, 1, 0; a path that skipped this would
    // keep finish from ever running, and a second call would run it too early.
    const auto leave = [&run] {
        if (--run->pending == 0)
            finish(run);
    };
    const std::string page = driver_log_page_name(lid);
    if (error) {
        logLine("sendDevice1Pod failed to get " + page + ": " + error->localizedDescription());
        return leave();
    }
    if (!bytes || bytes->empty()) {
        logLine("sendDevice1Pod failed to get " + page + ": no data");
        return leave();
    }
    // A view into the page's bytes without a copy, good only during this call.
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // A page that does not decode leaves its slot empty, which later stops the event, but the page
    // itself is still sent below.
    if (auto record = json::decode<Record>(text))
        slot = std::move(*record);
    else
        logLine("sendDevice1Pod failed to decode " + page + ": " + record.error().describe());
    // A page without a catalogue entry or without export data is passed over with no line, and the
    // run goes on.
    if (const auto entry = ControllerLog::lookup(lid)) {
        if (auto data = logPageExportData(*entry, std::span<const uint8_t>(*bytes))) {
            run->started();
            run->vc.sendLogDataDeviceAuth(run->fguid, run->driverClient, {VorcastLogName::qvnLog(), entry->name},
                                          std::move(*data), run->correlationID,
                                          [run, page](std::optional<LocalizedError> sent) {
                                              if (sent)
                                                  logLine("sendDevice1Pod failed to send " + page + ": " +
                                                          sent->localizedDescription());
                                              run->ended();
                                          });
        }
    }
    // Comes after started(), so that finish cannot give back the last count while this page's send
    // is still uncounted.
    leave();
}

// The parameters are taken by value because the coroutine goes on after its caller has returned;
// references would dangle once it suspends. `api` lives in the coroutine's frame and so lasts
// through the request.
QCoro::Task<void> checkRecord(Vorcast vc, std::string fguid, std::shared_ptr<DriverClient> driverClient,
                              std::string token, std::function<void(bool)> done)
{
    // A client of the check's own: the device token serves exactly its next request.
    QuivenAPI api(false, NetworkEnvManager::shared().env);
    // Has to be set before the request below, which uses it up.
    api.client().updateDeviceToken(token);
    auto details = co_await api.client().retrieveDevice(fguid, std::nullopt);
    if (!details) {
        logLine("Vorcast.confirmDevice1Pod: failed to retrieve device details for " + fguid + ": " +
            cloudFailureText(details.error()));
        if (done)
            done(false);
        co_return;
    }
    // The cloud already has the time, so there is nothing to report.
    if (details->firstPowerOnTS) {
        if (done)
            done(false);
        co_return;
    }
    // The run's own flag is dropped: `done` hears true once the run has ended, even if it sent no
    // event.
    vc.sendDevice1Pod(fguid, std::move(driverClient), [done](bool) {
        if (done)
            done(true);
    });
}

}  // namespace

void Vorcast::sendDevice1Pod(const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                             PowerOnDone done) const
{
    if (!driverClient) {
        logLine("sendDevice1Pod: no driver client for " + fguid);
        if (done)
            done(false);
        return;
    }
    // Shared by both page callbacks and every send's completion, so it lives until the last of
    // them lets go.
    auto run = std::make_shared<PowerOnRun>();
    run->vc = *this;
    run->fguid = fguid;
    run->driverClient = driverClient;
    run->correlationID = makeCorrelationID("1pod", fguid);
    // Taken once, before the pages are asked for, so the event describes the host as it was at the
    // start of the run.
    run->host = LogHost::build();
    run->done = std::move(done);
    logLine("sendDevice1Pod correlation_id " + run->correlationID);
    driverClient->getLogPageForDevice(fguid, DRIVER_LID_FWINFO,
                                      [run](std::optional<std::vector<uint8_t>> bytes, std::optional<LocalizedError> error) {
                                          pageStep(run, DRIVER_LID_FWINFO, run->fwinfo, bytes, error);
                                      });
    driverClient->getLogPageForDevice(fguid, DRIVER_LID_HWCONF,
                                      [run](std::optional<std::vector<uint8_t>> bytes, std::optional<LocalizedError> error) {
                                          pageStep(run, DRIVER_LID_HWCONF, run->hwconf, bytes, error);
                                      });
}

void Vorcast::confirmDevice1Pod(const std::string& fguid, std::shared_ptr<DriverClient> driverClient,
                                std::function<void(bool reported)> done) const
{
    auto identity = std::make_shared<const DeviceIdentity>(fguid, driverClient);
    // The completion holds `identity` itself, which keeps the object alive until the token has
    // been answered.
    identity->getAccessToken([identity, vc = *this, fguid, driverClient, done](std::optional<std::string> token,
                                                                               std::optional<LocalizedError> error) {
        // An error stops the check even when a token came with it; with neither, the line ends
        // after its colon.
        if (!token || error) {
            logLine("confirmDevice1Pod: no access token: " + (error ? error->localizedDescription() : std::string()));
            if (done)
                done(false);
            return;
        }
        // The cloud client's requests are coroutines of the main thread.
        platform::dispatch::Queue::main().async([vc, fguid, driverClient, token = *token, done] {
            checkRecord(vc, fguid, driverClient, token, done);
        });
    });
}

}  // namespace quiven
