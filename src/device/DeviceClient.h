// One attached device: the opened user client of its storage driver, its controller ports and
// container namespaces as the driver publishes and withdraws them, the caches of its decoded
// log pages and the per-device state the commands read and write. Created, attached, detached
// and dropped by the driver client, which it refers to without owning. While attached it also
// holds itself, so that the IOKit notifications, which carry only its bare address, never reach
// a freed object. Everything runs on the driver client's queue.
#pragma once

#include "account/RegistrationStatus.h"
#include "deviceapi/DriverChange.h"
#include "deviceapi/LocalizedError.h"
#include "device/ContainerOp.h"
#include "device/DeviceNSSR.h"
#include "device/LogPageDecodeError.h"
#include "device/NewContainer.h"
#include "device/StorageDevice.h"
#include "driver/nvme_identify.h"
#include "faultsmanager/FaultsManager.h"
#include "foundation/DeviceType.h"
#include "foundation/KeyOrder.h"
#include "foundation/ports/DriverPort.h"
#include "foundation/ports/VendorVersion.h"
#include "handoff/HandoffArguments.h"
#include "handoff/HandoffType.h"
#include "handoff/LogHandoff.h"
#include "logpages/ControllerLog.h"
#include "logpages/JobName.h"
#include "logpages/LogBLEInfo.h"
#include "logpages/LogFRU.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/LogJob.h"
#include "logpages/LogNSInfo.h"
#include "logpages/LogPortInfo.h"
#include "logpages/LogProject.h"
#include "logpages/LogSpace.h"
#include "logpages/LogTherm.h"
#include "logpages/ScrubInfo.h"
#include "platform/combine/CurrentValueSubject.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/iokit/IOKit.h"
#include "security/Rfc3339.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quiven {

class DriverClientBase;

class DeviceClient : public std::enable_shared_from_this<DeviceClient> {
public:
    using Handle = platform::iokit::io_object_t;
    using StorageDevices = std::map<std::string, std::shared_ptr<StorageDevice>, KeyOrder>;
    using LBAFormats = std::vector<nvme_identify_lbaf>;
    using LBAFormatsCompletion = std::function<void(std::optional<LBAFormats>, std::optional<LocalizedError>)>;
    using PageBytes = std::optional<std::vector<uint8_t>>;
    using PageCompletion = std::function<void(PageBytes, std::optional<LocalizedError>)>;

    // ---- fields, read on the queue
    std::weak_ptr<DriverClientBase> driverHandle() const { return driverHandle_; }
    // The "quivenDevice" service with one reference; 0 while not attached.
    Handle deviceService() const { return deviceService_; }
    // The opened user client; 0 when there is none.
    Handle connectHandle() const { return connectHandle_; }
    uint32_t userClientVersion() const { return userClientVersion_; }
    // The context of every IOKit notification the client installs; set by attach.
    void* selfPointer() const { return selfPointer_; }
    // By container GUID.
    StorageDevices& storageDevices() { return storageDevices_; }
    const StorageDevices& storageDevices() const { return storageDevices_; }
    // By controller id; each record owns one reference on its service and its notification.
    const std::map<uint16_t, DriverPort>& connectedPorts() const { return connectedPorts_; }
    std::map<uint32_t, HandoffArguments>& activeHandoffs() { return activeHandoffs_; }
    std::optional<std::string>& deviceAuthToken() { return deviceAuthToken_; }
    const std::string& deviceFGUID() const { return deviceFGUID_; }
    std::optional<LogFWInfo>& fwinfo() { return fwinfo_; }
    const std::optional<LogFWInfo>& fwinfo() const { return fwinfo_; }
    std::optional<LogHWConf>& hwconf() { return hwconf_; }
    std::optional<LogNSInfo>& nsinfo() { return nsinfo_; }
    std::optional<LogSpace>& spaceinfo() { return spaceinfo_; }
    std::optional<LogPortInfo>& ctlrPortInfo() { return ctlrPortInfo_; }
    std::optional<LogPortInfo>& hostPortInfo() { return hostPortInfo_; }
    std::optional<LogTherm>& thermInfo() { return thermInfo_; }
    std::optional<LogJob>& jobs() { return jobs_; }
    std::optional<LogFRU>& frus() { return frus_; }
    std::optional<LogBLEInfo>& bleinfo() { return bleinfo_; }
    std::optional<LogProject>& projectLog() { return projectLog_; }
    // The same records, read only.
    const std::optional<LogHWConf>& hwconf() const { return hwconf_; }
    const std::optional<LogNSInfo>& nsinfo() const { return nsinfo_; }
    const std::optional<LogSpace>& spaceinfo() const { return spaceinfo_; }
    const std::optional<LogPortInfo>& ctlrPortInfo() const { return ctlrPortInfo_; }
    const std::optional<LogPortInfo>& hostPortInfo() const { return hostPortInfo_; }
    const std::optional<LogTherm>& thermInfo() const { return thermInfo_; }
    const std::optional<LogJob>& jobs() const { return jobs_; }
    const std::optional<LogFRU>& frus() const { return frus_; }
    const std::optional<LogBLEInfo>& bleinfo() const { return bleinfo_; }
    const std::optional<LogProject>& projectLog() const { return projectLog_; }
    const std::optional<LBAFormats>& lbaFormats() const { return lbaFormats_; }
    const RegistrationStatus& registrationStatus() const { return registrationStatus_; }
    void setRegistrationStatus(RegistrationStatus status) { registrationStatus_ = std::move(status); }
    FaultsManager& faultsManager() const { return *faultsManager_; }
    const platform::combine::CurrentValueSubject<ScrubInfo>& scrubProgressSubject() const
    {
        return scrubProgressSubject_;
    }
    Handle portAddedIter() const { return portAddedIter_; }
    Handle portRemovedIter() const { return portRemovedIter_; }
    Handle storageAddedIter() const { return storageAddedIter_; }
    Handle storageRemovedIter() const { return storageRemovedIter_; }

    // Reads the driver client's queue and notification port from it; made only by the driver
    // client, which keeps it in a shared pointer.
    DeviceClient(const std::shared_ptr<DriverClientBase>& driverHandle, std::string fguid);
    DeviceClient(const DeviceClient&) = delete;
    DeviceClient& operator=(const DeviceClient&) = delete;

    // Opens the device's user client and starts following its ports and namespaces; those
    // present already are taken before it returns. A failure is logged and leaves the client
    // unattached with nothing open.
    void attach(Handle service);
    // Closes the user client, ends the notifications, lets go of every port and storage device
    // and of the self-reference. Called once, after the driver client has dropped it from its map.
    void detach(Handle service);
    bool isAttached() const;

    // A port that carries commands: the one with this controller id, or with none any port,
    // while it is in PS_QRUN.
    std::optional<DriverPort> runningPort(std::optional<uint16_t> cntlid = std::nullopt) const;
    // Takes a port of this device; its device GUID when taken, none otherwise.
    std::optional<std::string> addPort(Handle service);
    void removePort(Handle service);
    void addStorageDevice(Handle service);
    void removeStorageDevice(Handle service);

    // Absent until the firmware page names the platform.
    std::optional<DeviceType> deviceType() const;
    // The firmware version of the firmware record's release text (firmwareVersion of the record).
    // The text is read once and the version kept with the text it came from: every later record
    // is compared by its text, so a changed text is read again and the answer is always the
    // current record's. On the queue only, like every other read of the records.
    std::optional<VendorVersion> firmwareVersion() const;

    // Passes the change on to the driver client's change callbacks.
    void notify(DriverChange change);
    // Re-reads the job page after a job event.
    void refreshJobs(uint32_t code);
    // Renames the container on the device; the registry and volumes follow at the next
    // container page (setRegistryName).
    void setContainerName(const std::string& nguid, const std::string& name,
                          std::function<void(std::optional<std::string>, std::optional<LocalizedError>)> completion);
    // The LBA formats the device's namespaces can take.
    void readLBAFormats(LBAFormatsCompletion completion);

    // ---- device settings and maintenance; each completion runs once on the driver client's
    // queue, at once with driverDNE when no port runs (shutdown and setDisconnect excepted).
    void resetFaults(ErrorCompletion completion);
    // A synchronous request: the completion has run when this returns. No refresh follows.
    void resetDevice(DeviceNSSR kind, ErrorCompletion completion);
    // The result is the device GUID, with the error if any.
    void updateFirmware(const std::string& path, std::function<void(std::string, std::optional<LocalizedError>)> completion);
    // The storage driver's disconnect flag of the device, written to the registry at once.
    std::optional<LocalizedError> setDisconnect(bool disconnect);
    // Through the port with this controller id; one that is not running is skipped (no error).
    void shutdown(uint16_t cntlid, ErrorCompletion completion);
    // A name that does not fit one page with its zero byte is refused by the library.
    void setName(const std::string& name, ErrorCompletion completion);
    void set1POD(ErrorCompletion completion);
    void setMode(uint32_t mode, ErrorCompletion completion);
    void setActivity(bool on, ErrorCompletion completion);
    void setBattery(bool on, ErrorCompletion completion);
    void setLost(bool on, ErrorCompletion completion);
    void setMute(bool on, ErrorCompletion completion);
    void setSidelight(bool on, ErrorCompletion completion);
    void setBLE(uint8_t code, uint64_t value, ErrorCompletion completion);
    void setPassword(const std::optional<std::string>& current, const std::string& next, ErrorCompletion completion);
    void eraseDevice(const std::string& password, ErrorCompletion completion);

    // ---- containers: volumes, lifecycle and settings. Each runs on the driver client's queue
    // and completes once there; a command that cannot start (no running port, no container
    // or namespace id, an id beyond 32 bits) completes before it returns.
    using TextCompletion = std::function<void(std::optional<std::string>, std::optional<LocalizedError>)>;
    // Unmounts the container's volumes and ejects its disk; a refused disk eject is followed
    // by a flush of the namespace on the device (user client 1 and later). No result text.
    void ejectContainer(const std::string& nguid, bool force, TextCompletion completion);
    // Mounts the container's volumes; needs no running port.
    void mountContainer(const std::string& nguid, ErrorCompletion completion);
    // Formats the claimed disk of a new container with the format script and releases the
    // claim ("raw": no script). Completes on the thread that reports the script's end.
    void formatContainer(const std::string& name, const std::string& bsdName, const std::string& type,
                         ErrorCompletion completion);
    // The BSD name of the new container's claimed disk.
    void createContainer(const NewContainer& container, TextCompletion completion);
    void deleteContainer(const std::string& nguid, TextCompletion completion);
    void attachContainer(const std::string& nguid, const std::optional<std::string>& password, bool isDevice,
                         bool force, TextCompletion completion);
    void detachContainer(const std::string& nguid, bool force, TextCompletion completion);
    void importContainer(const std::string& nguid, TextCompletion completion);
    // A container that is not attached succeeds at once with nothing sent.
    void terminateContainer(const std::string& nguid, bool eject, bool force, TextCompletion completion);
    // The error of the terminate that failed last, if any.
    void terminateAllContainers(ErrorCompletion completion);
    // The path and fill level of the container's first volume, as the device keeps them.
    void setContainerPath(const std::string& nguid, TextCompletion completion);
    void setContainerStat(const std::string& nguid, TextCompletion completion);
    void changeContainerPassword(const std::string& nguid, const std::optional<std::string>& password, bool state,
                                 const std::string& newPassword, TextCompletion completion);
    // Sends nothing for a container without protection or with inherited set.
    void verifyContainerPassword(const std::string& nguid, const std::optional<std::string>& password, bool inherited,
                                 bool isDevice, TextCompletion completion);
    // The whole 4096-byte key buffer on success.
    void backupContainer(const std::string& nguid, const std::optional<std::string>& password, bool isDevice,
                         std::function<void(std::optional<std::vector<uint8_t>>, std::optional<LocalizedError>)> completion);
    void setContainerWriteProtection(const std::string& nguid, bool on, ErrorCompletion completion);
    void setContainerWeakBinding(const std::string& nguid, bool on, ErrorCompletion completion);

    // ---- device auth token
    using TokenCompletion = std::function<void(std::optional<std::string>, std::optional<LocalizedError>)>;
    // The stored token while it decodes and has not expired, else a new one the device signs,
    // valid for 900 seconds.
    void getAuthToken(TokenCompletion completion);
    // The clock the token's expiry is taken from and checked against.
    void setClock(std::function<Date()> clock) { clock_ = std::move(clock); }

    // ---- log pages
    // Reads one page into a fresh buffer of its size: the catalogue's entry unless a kind is
    // given, the given port or else a running one. Without either the completion has run with
    // driverDNE when this returns.
    void readLogPage(uint8_t lid, std::optional<ControllerLogType> type, std::optional<DriverPort> port,
                     PageCompletion completion);
    // The record a read's outcome holds; the read's own error, a missing page or a decoding
    // failure is logged and returned.
    template <class Record>
    std::expected<Record, LocalizedError> decodeLogPage(const PageBytes& bytes,
                                                        const std::optional<LocalizedError>& error) const
    {
        auto text = logPageText(bytes, error);
        if (!text)
            return std::unexpected(text.error());
        auto record = json::decode<Record>(*text);
        if (!record) {
            LogPageDecodeError decodeError(record.error());
            logDecodeFailure(decodeError.description());
            return std::unexpected(LocalizedError(decodeError));
        }
        return std::move(*record);
    }
    // Each reads its page and on success replaces its cache whole; every failure reaches the
    // caller as decodeFailed (the cause is logged) and leaves the cache as it was, a client
    // gone before the page came gives driverObjectDNE.
    void refreshFWInfo(ErrorCompletion completion);
    void refreshHWConf(ErrorCompletion completion);
    void refreshSpaceInfo(ErrorCompletion completion);
    // Both pages or neither.
    void refreshPortInfo(ErrorCompletion completion);
    void refreshThermInfo(ErrorCompletion completion);
    // Replaces the device-detected faults of the faults manager, nothing else.
    void refreshFaults(ErrorCompletion completion);
    void refreshFRUs(ErrorCompletion completion);
    void refreshBLEInfo(ErrorCompletion completion);
    void refreshProjectLog(ErrorCompletion completion);
    // The container page; on success the storage devices follow it: those of containers it no
    // longer lists are removed and detached, the others take its record, and every listed
    // container without one gets one (without a service until its namespace is published).
    void refreshNSInfo(ErrorCompletion completion);
    // Renames the container's namespace service in the registry, then its only volume;
    // containerDNE for a container that is not attached or has no disk, containerName when the
    // registry refuses (the volumes keep their names).
    std::optional<LocalizedError> setRegistryName(const std::string& nguid, const std::string& name);

    // ---- jobs, pool events, device resources and the label; each completion runs once on the
    // driver client's queue, at once with driverDNE when no port runs.
    using ResourceCompletion = std::function<void(std::optional<std::vector<uint8_t>>, std::optional<LocalizedError>)>;
    void startJob(JobName name, ErrorCompletion completion);
    void suspendJob(uint32_t jobid, ErrorCompletion completion);
    void resumeJob(uint32_t jobid, ErrorCompletion completion);
    void startPoolEvent(uint32_t event, ErrorCompletion completion);
    // The resource moves in a zeroed buffer of the running port's transfer size; a port that
    // names none gives driverDNE. A read returns as many bytes as the device reports.
    void readResource(uint32_t type, uint32_t gid, ResourceCompletion completion);
    // Data longer than the transfer size is refused with encodeFailed before anything is sent.
    void writeResource(uint32_t type, uint32_t gid, std::vector<uint8_t> data, ResourceCompletion completion);
    void reloadLabel(uint32_t op, uint32_t arg, ErrorCompletion completion);

    // ---- provisioning and projects: one document each, passed through unchecked; each
    // completion runs once on the driver client's queue, at once with driverDNE when no port runs.
    void provision(const std::string& xbytes, const std::string& ybytes, const std::string& kuuid,
                   const std::string& orgId, const std::string& curve, ErrorCompletion completion);
    // The device always hears that the project is the device's (is_device true).
    void projectCreate(const std::string& projid, const std::string& authkey, ErrorCompletion completion);
    void projectDelete(const std::string& projid, ErrorCompletion completion);
    void projectRedeem(const std::string& xbytes, const std::string& ybytes, const std::string& claim,
                       const std::string& curve, ErrorCompletion completion);
    void projectUnlock(const std::string& projid, const std::string& xbytes, const std::string& ybytes,
                       const std::string& passSig, const std::string& uid, ErrorCompletion completion);

    // ---- device events and faults
    // The interest-message handler installed on every port (the context is selfPointer):
    // refreshes, job-page reads, fault refreshes, hand-over events and the pool close.
    static void aerCallback(void* context, platform::iokit::io_service_t service, uint32_t messageType,
                            void* messageArgument);
    // Imports the containers this host can import: those attached through one of its ports (a
    // locked one the device answers with "authentication required", which is no failure); with
    // failures, importFailed naming the container whose failure came last (each is logged).
    void importAll(ErrorCompletion completion);
    // Ejects every container of the device (not forced); the error that came last, if any.
    void ejectAll(ErrorCompletion completion);
    // Runs the application's own fault checks for the device through its faults manager, with
    // the controller-port page, every port the driver client knows and the registration status.
    void checkForAppFaults(ErrorCompletion completion);
    // Publishes the first unfinished scrub of the list, or ScrubInfo() when there is none.
    void updateScrubProgress(const std::vector<JobInfo>& jobs);
    // Terminates the container of every "ns.faulty" fault that names one.
    void handleNSFaults(const std::vector<FaultInfo>& faults);
    // Refreshes the device with updateFault as completion (queued even while the driver client
    // does not notify).
    void requestFaultRefresh(uint32_t code);
    void updateFault(const std::optional<LocalizedError>& error, uint32_t code);
    // ---- hand-over tracking, on the driver client's queue
    using HandoffLogCompletion = std::function<void(std::optional<LogHandoff>)>;
    using BusyTimer = std::shared_ptr<platform::dispatch::Timer>;
    // A hand-over event (1800-1803) of the port: the status application decides whether it
    // takes part, the desktop application reads the job log and answers.
    void handleHandoffEvent(const DriverPort& port, uint32_t code, uint8_t lid);
    // The status application answers notify and eject while the desktop application is not
    // running, and relays confirm and accept to it.
    void checkHandoffParticipation(const DriverPort& port, uint32_t code, uint8_t lid);
    // The job log through the given port; with killOnError an undecodable page whose "job"
    // is readable kills that job. Absent on every failure; the completion runs once.
    void readHandoffLog(const DriverPort& port, uint8_t lid, bool killOnError, HandoffLogCompletion completion);
    // Records a job seen first and answers the event with its command.
    void updateHandoff(const std::optional<LogHandoff>& log, uint32_t code);
    // After a job page: running jobs without a time limit refresh their session's time-out,
    // finished ones leave activeHandoffs and end their session.
    void processHandoffJobs(const std::vector<JobInfo>& jobs);
    // Sends busy at once and then every handoffBusyInterval until a busy fails or the owner
    // cancels it.
    BusyTimer makeHandoffBusyTimer(uint32_t jobid, const HandoffArguments& args);
    // Between busy commands; 30 s unless changed (tests).
    void setHandoffBusyInterval(platform::dispatch::Clock::duration interval) { handoffBusyInterval_ = interval; }
    // How long an accept waits for the password before it kills the job: the setting
    // $QUIVEN_HANDOFF_PASSWORD_TIME_LIMIT (seconds), default 300, unless changed here.
    void setHandoffPasswordTimeLimit(platform::dispatch::Clock::duration limit) { handoffPasswordLimit_ = limit; }

    // ---- hand-over commands: each completion (job id, error) runs exactly once; a failure
    // found before sending completes with job id 0 and deviceDNE, containerDNE or encodeFailed.
    using HandoffCompletion = std::function<void(uint32_t, std::optional<LocalizedError>)>;
    // Starts a hand-over of the container between the two hosts (on the driver client's queue).
    void handoffContainer(const std::string& nguid, const std::string& srcId, const std::string& dstId,
                          HandoffType type, HandoffCompletion completion);
    void handoffNotify(uint32_t jobid, const HandoffArguments& args, HandoffCompletion completion);
    // Asks the hand-over manager, then confirms or declines; without a manager it declines.
    void handoffConfirm(uint32_t jobid, const HandoffArguments& args, HandoffCompletion completion);
    void handoffBusy(uint32_t jobid, const HandoffArguments& args, HandoffCompletion completion);
    // Kills a job this host knows; containerDNE for one it does not.
    void handoffCancel(uint32_t jobid, HandoffCompletion completion);
    // Kills the job through the given port, naming only that port's controller.
    void handoffKill(uint32_t jobid, const DriverPort& port, HandoffCompletion completion);
    // Terminates the container here (volumes ejected first, forced for "take"), then ejects;
    // kills when the termination fails.
    void handoffEject(uint32_t jobid, const HandoffArguments& args, HandoffCompletion completion);
    // Busy while the user interface gets the password, then attaches here and accepts; kills
    // without a user interface, without a password or when attaching fails.
    void handoffAccept(uint32_t jobid, const HandoffArguments& args, HandoffCompletion completion);

private:
    // The IOKit notification handlers; the context is selfPointer.
    static void portAddedCallback(void* context, platform::iokit::io_iterator_t iterator);
    static void portRemovedCallback(void* context, platform::iokit::io_iterator_t iterator);
    static void storageAddedCallback(void* context, platform::iokit::io_iterator_t iterator);
    static void storageRemovedCallback(void* context, platform::iokit::io_iterator_t iterator);

    std::shared_ptr<DriverClientBase> driver() const;
    // This host's port for the arguments; none when its controller id is 0 or not connected.
    std::optional<DriverPort> handoffPort(const HandoffArguments& args) const;
    // Encodes and sends one HANDOFF sub-operation through the port; encodeFailed (nothing
    // sent) when the document cannot be written or does not fit the port's transfer size.
    void sendHandoff(uint8_t subop, const DriverPort& port, uint32_t id, const HandoffArguments& args,
                     HandoffCompletion completion);
    platform::dispatch::Clock::duration handoffPasswordLimit() const;
    void releasePort(const DriverPort& port);
    void closeAfterFailedAttach();
    // The page's text for decoding, or the error to return (logged).
    std::expected<std::string_view, LocalizedError> logPageText(const PageBytes& bytes,
                                                                const std::optional<LocalizedError>& error) const;
    static void logDecodeFailure(const std::string& cause);
    void followContainerMap(const LogNSInfo& page);
    // Terminates the containers of the "ns.faulty" faults not acted on before.
    void handleNewNSFaults(const FaultDictionary& faults);
    // One command that returns no data, through the running port.
    void sendAsync(ErrorCompletion completion, const std::function<void(uint16_t cntlid, void* context)>& call);
    // Delete, detach and terminate: the eject (when asked), then the command once it succeeded.
    void ejectThenSend(ContainerOp kind, const std::string& nguid, bool eject, bool force, TextCompletion completion);
    // Write protection and weak binding: one flag of the container, with no data back.
    void sendContainerFlag(const std::string& nguid, ErrorCompletion completion,
                           void (*command)(uint32_t, uint16_t, uint32_t, bool, void (*)(void*, uint32_t, uint16_t), void*),
                           bool on);

    std::weak_ptr<DriverClientBase> driverHandle_;
    platform::dispatch::Queue queue_;
    Handle deviceService_ = 0;
    Handle connectHandle_ = 0;
    uint32_t userClientVersion_ = 0;
    void* selfPointer_ = nullptr;
    std::shared_ptr<DeviceClient> selfReference_;  // held from attach to detach
    StorageDevices storageDevices_;
    std::map<uint16_t, DriverPort> connectedPorts_;
    std::map<uint32_t, HandoffArguments> activeHandoffs_;
    platform::dispatch::Clock::duration handoffBusyInterval_ = std::chrono::seconds(30);
    std::optional<platform::dispatch::Clock::duration> handoffPasswordLimit_;
    // The busy timer of each accept that waits for its password, by job id.
    std::map<uint32_t, std::weak_ptr<platform::dispatch::Timer>> handoffBusyTimers_;
    std::optional<std::string> deviceAuthToken_;
    std::function<Date()> clock_ = [] { return DateClock::now(); };
    std::string deviceFGUID_;
    std::optional<LogFWInfo> fwinfo_;
    mutable std::optional<std::string> firmwareVersionText_;  // the text firmwareVersion_ was read from
    mutable std::optional<VendorVersion> firmwareVersion_;
    std::optional<LogHWConf> hwconf_;
    std::optional<LogNSInfo> nsinfo_;
    std::optional<LogSpace> spaceinfo_;
    std::optional<LogPortInfo> ctlrPortInfo_;
    std::optional<LogPortInfo> hostPortInfo_;
    std::optional<LogTherm> thermInfo_;
    std::optional<LogJob> jobs_;
    std::optional<LogFRU> frus_;
    std::optional<LogBLEInfo> bleinfo_;
    std::optional<LogProject> projectLog_;
    std::optional<LBAFormats> lbaFormats_;
    RegistrationStatus registrationStatus_;
    std::shared_ptr<FaultsManager> faultsManager_;
    platform::combine::CurrentValueSubject<ScrubInfo> scrubProgressSubject_{ScrubInfo()};
    std::set<std::string> nsFaultsHandled_;  // keys of the "ns.faulty" faults acted on
    Handle portAddedIter_ = 0;
    Handle portRemovedIter_ = 0;
    Handle storageAddedIter_ = 0;
    Handle storageRemovedIter_ = 0;
};

}  // namespace quiven
