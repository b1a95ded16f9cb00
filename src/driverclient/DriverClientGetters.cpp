// The device records by device GUID: each a copy of what the device client last stored, taken in
// one synchronous block on the driver queue, so that no caller ever sees a record half replaced
// and no later refresh changes a copy handed out. Only the radio page is read again on request.
#include "driverclient/DriverClient.h"

#include "device/DeviceClient.h"
#include "driverclient/OperationFrame.h"
#include "faults/FaultDataNSFault.h"
#include "faults/FaultQueries.h"
#include "foundation/host/AppLog.h"

#include <fmt/format.h>

namespace quiven {

namespace {

// The plain member: a copy of one record of the device client.
template <class Record, class Read>
std::optional<Record> copyOf(const DriverClient& client, const char* name, const std::string& fguid, Read read)
{
    // Reader results of either shape fit here, because the wrapper's declared return type turns a
    // bare vector, as for the container GUIDs, or an optional, as for the faults, into
    // std::optional<Record>. Capturing read by reference relies on the lambda running before
    // snapshot returns; work that outlived this call would need its own copy.
    return OperationFrame::snapshot<std::optional<Record>>(
        client, Operation{name}, fguid, std::nullopt,
        [&read](const DeviceClient& device) -> std::optional<Record> { return read(device); });
}

// A record the device client keeps: copied once, straight into the answer.
template <class Record>
std::optional<Record> recordOf(const DriverClient& client, const char* name, const std::string& fguid,
                               const std::optional<Record>& (DeviceClient::*member)() const)
{
    // The reference in the lambda's return type is deliberate: left to deduction, the lambda would
    // return by value and copy the whole record once more. An optional that is empty in the device
    // client comes back empty.
    return OperationFrame::snapshot<std::optional<Record>>(
        client, Operation{name}, fguid, std::nullopt,
        [member](const DeviceClient& device) -> const std::optional<Record>& { return (device.*member)(); });
}

}  // namespace

std::optional<std::vector<std::string>> DriverClient::getContainerGUIDsForDevice(const std::string& fguid) const
{
    // Only the keys of the storage device map are taken. A device without containers therefore
    // gives an empty vector, which is not the same answer as std::nullopt.
    return copyOf<std::vector<std::string>>(*this, "getContainerGUIDsForDevice", fguid, [](const DeviceClient& d) {
        std::vector<std::string> guids;
        for (const auto& [nguid, storage] : d.storageDevices())
            guids.push_back(nguid);
        return guids;
    });
}

std::optional<LogFWInfo> DriverClient::getFWInfoForDevice(const std::string& fguid) const
{
    return recordOf<LogFWInfo>(*this, "getFWInfoForDevice", fguid, &DeviceClient::fwinfo);
}

std::optional<LogHWConf> DriverClient::getHWConfForDevice(const std::string& fguid) const
{
    return recordOf<LogHWConf>(*this, "getHWConfForDevice", fguid, &DeviceClient::hwconf);
}

std::optional<LogProject> DriverClient::getProjectLogForDevice(const std::string& fguid) const
{
    return recordOf<LogProject>(*this, "getProjectLogForDevice", fguid, &DeviceClient::projectLog);
}

std::optional<LogBLEInfo> DriverClient::getBLEInfoForDevice(const std::string& fguid) const
{
    return recordOf<LogBLEInfo>(*this, "getBLEInfoForDevice", fguid, &DeviceClient::bleinfo);
}

Awaited<std::optional<LogBLEInfo>> DriverClient::refreshBLEInfoForDevice(const std::string& fguid) const
{
    using Completion = CompletionFor<std::optional<LogBLEInfo>>::type;
    notificationQueue_.assertNotCurrent();
    // No coroutine runs here, so the caller's fguid is copied into the body rather than kept as a
    // reference. The body itself uses this to reach the queue, so the client must still exist when
    // the body runs; the block it queues holds only the weak handle and locks it first.
    return OperationFrame::awaitable<std::optional<LogBLEInfo>>(
        "refreshBLEInfoForDevice(fguid:)", [this, weak = handle_, fguid](Completion done) {
            notificationQueue_.async([weak, fguid, done = std::move(done)] {
                auto self = weak.lock();
                if (!self) {
                    appLog().log("refreshBLEInfoForDevice: no driver object");
                    // A client that is gone is reported as an error, while an unknown fguid
                    // further down gives an empty record without one. Each of these exits calls
                    // done once and returns, so the awaiting caller is resumed on those paths too.
                    done(std::nullopt, LocalizedError(DriverError::driverObjectDNE));
                    return;
                }
                const auto& devices = self->connectedDevicesPrivate();
                auto it = devices.find(fguid);
                if (it == devices.end()) {
                    appLog().log(fmt::format("refreshBLEInfoForDevice: no attached device with fguid {}", fguid));
                    done(std::nullopt, std::nullopt);
                    return;
                }
                // The device client is captured from the map entry, not through the iterator,
                // since the map may change before the refresh completes. The block's lambda is not
                // mutable, so done is const in it and is copied here.
                it->second->refreshBLEInfo([device = it->second, done](std::optional<LocalizedError> error) {
                    // After a failed refresh the caller gets the error and no record, even if an
                    // older one is still stored. On success bleinfo() is read only now, so that it
                    // includes what the refresh stored.
                    if (error)
                        done(std::nullopt, std::move(error));
                    else
                        done(device->bleinfo(), std::nullopt);
                });
            });
        });
}

std::optional<LogSpace> DriverClient::getSpaceInfoForDevice(const std::string& fguid) const
{
    return recordOf<LogSpace>(*this, "getSpaceInfoForDevice", fguid, &DeviceClient::spaceinfo);
}

std::optional<LogPortInfo> DriverClient::getCtlrPortInfoForDevice(const std::string& fguid) const
{
    // This getter and the host port one return the same type, so the member pointer alone tells
    // them apart; a mix-up would still compile.
    return recordOf<LogPortInfo>(*this, "getCtlrPortInfoForDevice", fguid, &DeviceClient::ctlrPortInfo);
}

std::optional<LogPortInfo> DriverClient::getHostPortInfoForDevice(const std::string& fguid) const
{
    return recordOf<LogPortInfo>(*this, "getHostPortInfoForDevice", fguid, &DeviceClient::hostPortInfo);
}

std::optional<LogTherm> DriverClient::getThermInfoForDevice(const std::string& fguid) const
{
    return recordOf<LogTherm>(*this, "getThermInfoForDevice", fguid, &DeviceClient::thermInfo);
}

std::optional<FaultDictionary> DriverClient::getFaultsForDevice(const std::string& fguid) const
{
    return copyOf<FaultDictionary>(*this, "getFaultsForDevice", fguid,
                                   [](const DeviceClient& d) -> std::optional<FaultDictionary> {
                                       auto merged = d.faultsManager().faults();
                                       if (!merged)
                                           return std::nullopt;
                                       // The dictionary is moved out of the local result, which
                                       // saves a second copy of what may be many faults.
                                       return std::move(merged->faults);
                                   });
}

std::optional<LogJob> DriverClient::getJobsForDevice(const std::string& fguid) const
{
    return recordOf<LogJob>(*this, "getJobsForDevice", fguid, &DeviceClient::jobs);
}

// Works on the copy that getFaultsForDevice returns, so the search and the JSON decoding do not
// hold up the driver queue. An empty answer may mean no fault record, no faults for this event or
// none for this container; the caller cannot tell which.
std::optional<FaultInfo> DriverClient::getFaultsForContainer(const std::string& fguid, const std::string& nguid,
                                                             FaultEventName event) const
{
    notificationQueue_.assertNotCurrent();
    auto faults = getFaultsForDevice(fguid);
    if (!faults)
        return std::nullopt;
    auto matching = faultsForEvent(*faults, event);
    if (!matching)
        return std::nullopt;
    // The first match in the list's order wins, and later faults for the same container are not
    // looked at. It is returned by value because the list is local.
    for (const FaultInfo& fault : *matching) {
        // A fault without data reads as JSON null, which is no container's fault data.
        auto data = fault.data ? decodeAs<FaultDataNSFault>(*fault.data)
                               : json::decodeValue<FaultDataNSFault>(json::Value(nullptr));
        // One undecodable entry is logged and passed over, so that it cannot hide a later fault
        // that does belong to the container.
        if (!data) {
            appLog().error("getFaultsForContainer: ns fault decode failed: " + data.error().describe());
            continue;
        }
        if (data->guid == nguid)
            return fault;
    }
    return std::nullopt;
}

std::optional<FaultInfo> DriverClient::getFaultsForContainer(const std::string& fguid, const std::string& nguid) const
{
    // The order sets the priority: a container with both an ns_faulty and an ns_unseal fault gets
    // the ns_faulty one. Each lookup takes its own snapshot, so a refresh in between can make the
    // second search newer data than the first.
    notificationQueue_.assertNotCurrent();
    if (auto faulty = getFaultsForContainer(fguid, nguid, FaultEventName::ns_faulty))
        return faulty;
    return getFaultsForContainer(fguid, nguid, FaultEventName::ns_unseal);
}

std::optional<LogFRU> DriverClient::getFRUsForDevice(const std::string& fguid) const
{
    return recordOf<LogFRU>(*this, "getFRUsForDevice", fguid, &DeviceClient::frus);
}

std::optional<LogNSInfo> DriverClient::getNSInfoForDevice(const std::string& fguid) const
{
    return recordOf<LogNSInfo>(*this, "getNSInfoForDevice", fguid, &DeviceClient::nsinfo);
}

std::optional<DeviceType> DriverClient::getDeviceTypeForDevice(const std::string& fguid) const
{
    // This uses copyOf because its wrapper makes the optional; recordOf accepts only members that
    // return a reference to one.
    return copyOf<DeviceType>(*this, "getDeviceTypeForDevice", fguid,
                              [](const DeviceClient& d) { return d.deviceType(); });
}

}  // namespace quiven
