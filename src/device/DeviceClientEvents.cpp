// What the device client does with the device's asynchronous events: the interest-message
// handler of its ports and its follow-ups (refreshes, the job page with the scrub progress, the
// fault refresh, the hand-over events and the pool close), and the application's own fault
// checks for the device.
#include "device/DeviceClient.h"

#include "deviceapi/DriverClientBase.h"
#include "deviceapi/DriverError.h"
#include "device/LogPageDecodeError.h"
#include "device/StopProgram.h"
#include "driver/wire.h"
#include "faults/FaultDataNSFault.h"
#include "faults/FaultQueries.h"
#include "foundation/host/AppLog.h"
#include "foundation/iokit/IOKitHelpers.h"
#include "foundation/preferences/Preferences.h"
#include "platform/iokit/user_client_request.h"
#include "platform/crash/CrashErrors.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace quiven {

namespace iok = platform::iokit;

namespace {

constexpr uint32_t kMessageAER = DRIVER_MESSAGE_AER;          // IOKit's vendor-specific message 0
constexpr uint32_t kMessageRefresh = DRIVER_MESSAGE_REFRESH;  // vendor-specific message 1

enum class FollowUp { jobs, handoff, faults, poolClose, refresh };

// The event codes the device client answers with more than a refresh.
FollowUp followUp(uint16_t code)
{
    switch (code) {
    case DRIVER_AER_JOB_START:
    case DRIVER_AER_JOB_DONE:
    case DRIVER_AER_JOB_UPDATE:
        return FollowUp::jobs;
    case DRIVER_AER_HANDOFF_NOTIFY:
    case DRIVER_AER_HANDOFF_CONFIRM:
    case DRIVER_AER_HANDOFF_EJECT:
    case DRIVER_AER_HANDOFF_ACCEPT:
        return FollowUp::handoff;
    case DRIVER_AER_FM_REPORT:
    case DRIVER_AER_FM_REPAIR:
        return FollowUp::faults;
    case DRIVER_AER_POOL_CLOSE:
        return FollowUp::poolClose;
    default:
        return FollowUp::refresh;
    }
}

// The port's controller id from the registry (the entry or an ancestor); none unless it is an
// integer that fits 16 unsigned bits.
std::optional<uint16_t> registryControllerID(iok::io_service_t service)
{
    auto value = searchIORegistryProperty(service, "cntlid");
    if (!value || !value->is_number_integer())
        return std::nullopt;
    if (value->is_number_unsigned())
        return value->get<uint64_t>() <= std::numeric_limits<uint16_t>::max()
                   ? std::optional<uint16_t>(value->get<uint16_t>())
                   : std::nullopt;
    const int64_t n = value->get<int64_t>();
    return n >= 0 && n <= std::numeric_limits<uint16_t>::max() ? std::optional<uint16_t>(static_cast<uint16_t>(n))
                                                               : std::nullopt;
}

}  // namespace

void DeviceClient::aerCallback(void* context, iok::io_service_t service, uint32_t messageType, void* messageArgument)
{
    if (messageType != kMessageAER && messageType != kMessageRefresh) {
        appLog().log(fmt::format("aerCallback unknown type 0x{:x}\n", messageType));
        return;
    }
    if (!context)
        stopProgram("aerCallback: no context");
    auto* self = static_cast<DeviceClient*>(context);
    auto driver = self->driverHandle_.lock();
    if (!driver) {
        appLog().log("aerCallback no driver handle\n");
        return;
    }
    driver->notificationQueue().assertCurrent();
    if (messageType == kMessageRefresh) {
        driver->enqueueRefresh(self->deviceFGUID_, false, nullptr);
        return;
    }
    auto cntlid = registryControllerID(service);
    auto known = cntlid ? self->connectedPorts_.find(*cntlid) : self->connectedPorts_.end();
    if (known == self->connectedPorts_.end()) {
        appLog().log("aerCallback unknown service\n");
        return;
    }
    const DriverPort port = known->second;
    const auto argument = reinterpret_cast<uintptr_t>(messageArgument);
    if (argument > std::numeric_limits<uint32_t>::max()) {
        appLog().log(fmt::format("aerCallback type 0x{:x} bit pattern 0x{:x} too large\n", messageType, argument));
        return;
    }
    const auto event = static_cast<uint32_t>(argument);
    const uint16_t code = driver_aer_code(event);
    const uint8_t lid = driver_aer_lid(event);
    appLog().log(fmt::format("aerCallback: messageType MESSAGE_AER code 0x{:x}\n", code));
    switch (followUp(code)) {
    case FollowUp::jobs:
        self->refreshJobs(code);
        break;
    case FollowUp::handoff:
        self->handleHandoffEvent(port, code, lid);
        break;
    case FollowUp::faults:
        self->requestFaultRefresh(code);
        break;
    case FollowUp::poolClose:
        // Both clients are kept until the termination has ended: the refresh follows it.
        self->terminateAllContainers([client = self->shared_from_this(), driver](std::optional<LocalizedError> error) {
            if (error)
                appLog().log("aerCallback: POOL_CLOSE failed to terminate containers: " +
                             error->localizedDescription() + "\n");
            driver->enqueueRefresh(client->deviceFGUID_, false, nullptr);
        });
        break;
    case FollowUp::refresh:
        driver->enqueueRefresh(self->deviceFGUID_, false, nullptr);
        break;
    }
}

void DeviceClient::refreshJobs(uint32_t)
{
    if (!driver()->shouldNotify())
        return;
    readLogPage(DRIVER_LID_JOB, std::nullopt, std::nullopt, [weak = weak_from_this()](PageBytes bytes, std::optional<LocalizedError> error) {
        auto self = weak.lock();
        if (!self)
            return;
        auto page = self->decodeLogPage<LogJob>(bytes, error);
        if (!page) {
            appLog().log("job log decode failed: " + page.error().localizedDescription());
            return;
        }
        // In the order of the job kinds; only hand-overs and scrubs start anything.
        for (JobName name : allJobNames()) {
            if (name == JobName::handoff)
                self->processHandoffJobs(page->jobsNamed(JobName::handoff));
            else if (name == JobName::scrub)
                self->updateScrubProgress(page->jobsNamed(JobName::scrub));
        }
        self->jobs_ = std::move(*page);
    });
}

void DeviceClient::updateScrubProgress(const std::vector<JobInfo>& jobs)
{
    auto running = std::find_if(jobs.begin(), jobs.end(), [](const JobInfo& j) { return !j.done; });
    if (running == jobs.end()) {
        scrubProgressSubject_.send(ScrubInfo());
        return;
    }
    if (running->name != JobName::scrub)
        stopProgram("updateScrubProgress: a job that is no scrub");
    if (!running->jobid || !running->info || !running->state)
        return;
    auto info = decodeAs<JobInfoScrub>(*running->info);
    if (!info) {
        const LogPageDecodeError error(info.error());
        appLog().error("scrub decode failed: " + error.localizedDescription());
        platform::crash::captureError("scrub decode failed: " + error.description());
        return;
    }
    scrubProgressSubject_.send(ScrubInfo{running->jobid, running->state, std::move(*info)});
}

void DeviceClient::requestFaultRefresh(uint32_t code)
{
    driver()->enqueueRefresh(deviceFGUID_, false, [weak = weak_from_this(), code](std::optional<LocalizedError> error) {
        if (auto self = weak.lock())
            self->updateFault(error, code);
    });
}

void DeviceClient::updateFault(const std::optional<LocalizedError>& error, uint32_t code)
{
    if (error) {
        appLog().log("updateFault: refresh failed: " + error->localizedDescription() + "\n");
        return;
    }
    if (auto faults = faultsManager_->faults())
        handleNewNSFaults(faults->faults);
    if (code != DRIVER_AER_FM_REPORT)
        return;
    // A new report shows the device's faults again, even where the user had hidden them.
    Preferences::quivenHideFaultsForDevices().modify([&](std::optional<Preferences::Strings>& hidden) {
        if (hidden)
            std::erase(*hidden, deviceFGUID_);
    });
    if (auto ui = driver()->uiDelegate()) {
        std::optional<FaultDictionary> own;
        if (const auto& page = faultsManager_->deviceDetectedFaults())
            own = page->faults;
        ui->faultsReported(deviceFGUID_, own);
    }
}

// A faulted container stays on the fault page until it is repaired, and every refresh meanwhile
// finds its fault again: each fault is acted on once, when it first shows, and forgotten when
// the page drops it.
void DeviceClient::handleNewNSFaults(const FaultDictionary& faults)
{
    std::erase_if(nsFaultsHandled_, [&](const std::string& key) { return !faults.count(key); });
    FaultDictionary fresh;
    for (const auto& [key, fault] : faults)
        if (!nsFaultsHandled_.count(key) && fault.event == rawValue(FaultEventName::ns_faulty))
            fresh.emplace(key, fault);
    auto faulty = faultsForEvent(fresh, FaultEventName::ns_faulty);
    if (!faulty)
        return;
    for (const auto& [key, fault] : fresh)
        nsFaultsHandled_.insert(key);
    handleNSFaults(*faulty);
}

void DeviceClient::handleNSFaults(const std::vector<FaultInfo>& faults)
{
    for (const FaultInfo& fault : faults) {
        // An absent value reads as JSON null, which is no such record.
        auto data = fault.data ? decodeAs<FaultDataNSFault>(*fault.data)
                               : json::decodeValue<FaultDataNSFault>(nlohmann::ordered_json());
        if (!data) {
            appLog().error("ns fault decode failed: " + LogPageDecodeError(data.error()).localizedDescription());
            continue;
        }
        if (!data->guid)
            continue;
        const std::string guid = *data->guid;
        terminateContainer(guid, false, false, [guid](std::optional<std::string>, std::optional<LocalizedError> error) {
            appLog().log(fmt::format("ns fault: container {} terminated: error: {}", guid,
                                     error ? error->localizedDescription() : "none"));
        });
    }
}

void DeviceClient::checkForAppFaults(ErrorCompletion completion)
{
    auto driver = driverHandle_.lock();
    if (!driver) {
        completion(LocalizedError(DriverError::driverDNE));
        return;
    }
    driver->notificationQueue().assertCurrent();
    std::vector<DriverPort> ports;
    for (const auto& [service, port] : driver->allPorts())
        ports.push_back(port);
    // The checks report nothing but their end: what they find the faults manager keeps.
    faultsManager_->checkForAppFaults(ctlrPortInfo_, ports, registrationStatus_,
                                      [completion] { completion(std::nullopt); });
}

}  // namespace quiven
