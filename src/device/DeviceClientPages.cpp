// The device client's road to its log pages: one read into a fresh buffer, the decoding of its
// outcome, and the refreshes that keep the decoded pages.
#include "device/DeviceClient.h"

#include "deviceapi/DriverClientBase.h"
#include "deviceapi/DriverError.h"
#include "device/CommandRoad.h"
#include "device/LogPageData.h"
#include "driver/DriverInterface.h"
#include "driver/wire.h"
#include "faults/LogFaultManagement.h"
#include "foundation/host/AppLog.h"

#include <fmt/format.h>

namespace quiven {

namespace {

using Error = std::optional<LocalizedError>;

// Reads the page and hands its record to `store`; `line` begins the page's own failure line.
template <class Record, class Store>
void refreshPage(DeviceClient& client, uint8_t lid, const char* line, Store store, ErrorCompletion completion)
{
    // Neither a type nor a port is given, so the page's default form is read and the port is left
    // to CommandRoad. The client is held weakly: a refresh on its way does not keep it alive.
    client.readLogPage(lid, std::nullopt, std::nullopt,
                       [weak = client.weak_from_this(), line, store, completion](DeviceClient::PageBytes bytes,
                                                                                      Error error) {
                           // `store` writes into the client, so a strong reference must be held
                           // until the record is in place.
                           auto self = weak.lock();
                           if (!self) {
                               completion(LocalizedError(DriverError::driverObjectDNE));
                               return;
                           }
                           // The bytes and the read's error both go in, so a failed read and an
                           // unreadable page come out the same way, as a missing record.
                           auto record = self->decodeLogPage<Record>(bytes, error);
                           if (!record) {
                               appLog().log(fmt::format("{} decode failed: {}", line,
                                                        record.error().localizedDescription()));
                               // The caller hears decodeFailed even when it was the read that
                               // failed; the real cause stands in the log line above.
                               completion(LocalizedError(DriverError::decodeFailed));
                               return;
                           }
                           // Stored before the completion runs, so the completion already sees the
                           // new page. On the failure paths the page kept from an earlier refresh
                           // remains.
                           store(*self, std::move(*record));
                           completion(std::nullopt);
                       });
}

}  // namespace

// Reads one page into a buffer sized for that page and type. Without a type the plain form of the
// page is meant; without a port the choice falls to CommandRoad.
void DeviceClient::readLogPage(uint8_t lid, std::optional<ControllerLogType> type, std::optional<DriverPort> port,
                               PageCompletion completion)
{
    const ControllerLog log = ControllerLog::forRead(lid, type);
    CommandRoad::run<LogPageData>(
        *this, completion,
        [&](std::shared_ptr<DeviceClient> self, const LogPageData::Completion& c) {
            // Every read makes its own context and buffer, so two reads of the same page under way
            // together do not overwrite each other.
            return std::make_shared<LogPageData>(log, std::move(self), log.bufferSize(), c);
        },
        [&](const DriverPort& p, LogPageData& data, void* value) {
            driver_cmd_get_log_page({userClientVersion_, connectHandle_}, {p.mdts(), p.cntlid()}, lid, 0, logPageDone,
                                    {data.logOutput, data.logSize}, value);
        },
        port ? &*port : nullptr);
}

// Turns a read's outcome into text for the decoder. The view points into `bytes` without copying,
// so it is valid only as long as those bytes are kept unchanged.
std::expected<std::string_view, LocalizedError> DeviceClient::logPageText(const PageBytes& bytes,
                                                                          const std::optional<LocalizedError>& error) const
{
    // A missing driver is answered before the queue check, because the queue to check against
    // belongs to the driver. This case writes no log line.
    auto driver = driverHandle_.lock();
    if (!driver)
        return std::unexpected(LocalizedError(DriverError::driverDNE));
    driver->notificationQueue().assertCurrent();
    // The error is looked at before the bytes, so a read that failed is reported with its own
    // cause and not as "no data".
    if (error) {
        logDecodeFailure(error->localizedDescription());
        return std::unexpected(*error);
    }
    if (!bytes) {
        logDecodeFailure("no data");
        return std::unexpected(LocalizedError(DriverError::decodeFailed));
    }
    // The length comes from the buffer, not from a closing zero byte, so the view covers all the
    // bytes the read delivered.
    return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

void DeviceClient::logDecodeFailure(const std::string& cause) { appLog().log("log page decode failed: " + cause); }

// The page's library name begins the failure line here and in refreshHWConf; the other refreshes
// pass a fixed text.
void DeviceClient::refreshFWInfo(ErrorCompletion completion)
{
    refreshPage<LogFWInfo>(*this, DRIVER_LID_FWINFO, driver_log_page_name(DRIVER_LID_FWINFO),
                           [](DeviceClient& c, LogFWInfo r) { c.fwinfo() = std::move(r); }, std::move(completion));
}

void DeviceClient::refreshHWConf(ErrorCompletion completion)
{
    refreshPage<LogHWConf>(*this, DRIVER_LID_HWCONF, driver_log_page_name(DRIVER_LID_HWCONF),
                           [](DeviceClient& c, LogHWConf r) { c.hwconf() = std::move(r); }, std::move(completion));
}

// The short text is the beginning of the failure line, which then reads "space info decode failed:
// " and the cause.
void DeviceClient::refreshSpaceInfo(ErrorCompletion completion)
{
    refreshPage<LogSpace>(*this, DRIVER_LID_SPACE, "space info",
                          [](DeviceClient& c, LogSpace r) { c.spaceinfo() = std::move(r); }, std::move(completion));
}

void DeviceClient::refreshThermInfo(ErrorCompletion completion)
{
    refreshPage<LogTherm>(*this, DRIVER_LID_THERM, "thermal info",
                          [](DeviceClient& c, LogTherm r) { c.thermInfo() = std::move(r); }, std::move(completion));
}

// The record is not kept as a page of the client: it goes to the faults manager as the set of
// faults the device found itself.
void DeviceClient::refreshFaults(ErrorCompletion completion)
{
    refreshPage<LogFaultManagement>(
        *this, DRIVER_LID_FM, "fm log",
        [](DeviceClient& c, LogFaultManagement r) { c.faultsManager().setDeviceDetectedFaults(std::move(r)); },
        std::move(completion));
}

void DeviceClient::refreshFRUs(ErrorCompletion completion)
{
    refreshPage<LogFRU>(*this, DRIVER_LID_FRU, "fru log", [](DeviceClient& c, LogFRU r) { c.frus() = std::move(r); },
                        std::move(completion));
}

void DeviceClient::refreshBLEInfo(ErrorCompletion completion)
{
    refreshPage<LogBLEInfo>(*this, DRIVER_LID_BLE, "bleconf",
                            [](DeviceClient& c, LogBLEInfo r) { c.bleinfo() = std::move(r); }, std::move(completion));
}

void DeviceClient::refreshProjectLog(ErrorCompletion completion)
{
    refreshPage<LogProject>(*this, DRIVER_LID_PROJECT, "project log",
                            [](DeviceClient& c, LogProject r) { c.projectLog() = std::move(r); },
                            std::move(completion));
}

// Reads the controller and the host port pages side by side and replaces the two stored pages
// together. handoffContainer resolves its hosts from the controller page kept here.
void DeviceClient::refreshPortInfo(ErrorCompletion completion)
{
    queue_.assertCurrent();
    // Both completions and the group's notification run on the driver client's queue: the
    // holders need no lock.
    struct Holders {
        PageBytes ctlrBytes, hostBytes;
        Error ctlrError, hostError;
    };
    auto holders = std::make_shared<Holders>();
    platform::dispatch::Group group;
    // Entered before the read is started, so the group cannot look finished while a read is on its
    // way. Each enter is matched by one leave in the read's completion; a missing leave would hold
    // back the caller's answer for good.
    group.enter();
    readLogPage(DRIVER_LID_CTLR_PORT_INFO, std::nullopt, std::nullopt, [holders, group](PageBytes bytes, Error error) {
        // The outcome is only put aside here, errors included. Answering at once could call the
        // caller's completion twice if both reads failed.
        holders->ctlrBytes = std::move(bytes);
        holders->ctlrError = std::move(error);
        group.leave();
    });
    group.enter();
    readLogPage(DRIVER_LID_HOST_PORT_INFO, std::nullopt, std::nullopt, [holders, group](PageBytes bytes, Error error) {
        holders->hostBytes = std::move(bytes);
        holders->hostError = std::move(error);
        group.leave();
    });
    // Registered after both enters, since a group with nothing in it would notify immediately,
    // with empty holders.
    group.notify(queue_, [weak = weak_from_this(), holders, completion] {
        auto self = weak.lock();
        if (!self) {
            completion(LocalizedError(DriverError::driverObjectDNE));
            return;
        }
        auto failed = [&](const LocalizedError& e) {
            appLog().log("port info decode failed: " + e.localizedDescription());
            completion(LocalizedError(DriverError::decodeFailed));
        };
        // Both pages are decoded into locals before either is stored. If the controller page
        // decodes and the host page does not, the old pair stays whole instead of becoming a mix
        // of new and old.
        auto ctlr = self->decodeLogPage<LogPortInfo>(holders->ctlrBytes, holders->ctlrError);
        if (!ctlr)
            return failed(ctlr.error());
        auto host = self->decodeLogPage<LogPortInfo>(holders->hostBytes, holders->hostError);
        if (!host)
            return failed(host.error());
        // Reached with two good records; the completion follows the stores, so it sees the new
        // pair.
        self->ctlrPortInfo_ = std::move(*ctlr);
        self->hostPortInfo_ = std::move(*host);
        completion(std::nullopt);
    });
}

}  // namespace quiven
