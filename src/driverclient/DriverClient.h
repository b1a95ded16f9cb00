// The one coordinator of attached devices in a process. It follows the storage driver's device,
// port and controller services through IOKit matching notifications, keeps one device client
// per attached device, tells the rest of the application of every change through named change
// callbacks and of controllers bound to the wrong driver through named error callbacks, and
// runs every device operation on its serial queue, where all of its state and that of its
// device clients lives.
//
// Made only by create(), which hands out the one handle owners hold. When the last owner lets
// go, the client ends its notifications and detaches its device clients on its queue (at once
// when that happens on the queue, else in a block queued there); operation blocks that run after
// that moment find no driver client.
#pragma once

#include "deviceapi/DriverClientBase.h"
#include "deviceapi/DriverError.h"
#include "device/DeviceNSSR.h"
#include "device/NewContainer.h"
#include "device/StorageBusyState.h"
#include "driver/nvme_identify.h"
#include "driverclient/Awaited.h"
#include "driverclient/DriverRefreshState.h"
#include "driverclient/RegistrationService.h"
#include "faults/FaultEventName.h"
#include "faults/FaultInfo.h"
#include "foundation/DeviceType.h"
#include "foundation/KeyOrder.h"
#include "foundation/ports/VendorVersion.h"
#include "handoff/HandoffDataSource.h"
#include "handoff/HandoffSessionMetadata.h"
#include "logpages/CtlrPortDriverPrefix.h"
#include "logpages/JobName.h"
#include "logpages/ScrubInfo.h"
#include "platform/combine/AnyCancellable.h"
#include "platform/combine/AnyPublisher.h"
#include "platform/combine/CurrentValueSubject.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quiven {

class DeviceClient;
struct LogBLEInfo;
struct LogFRU;
struct LogFWInfo;
struct LogHWConf;
struct LogJob;
struct LogNSInfo;
struct LogPortInfo;
struct LogProject;
struct LogSpace;
struct LogTherm;
struct NSInfo;
// The signed-in cloud account (subsystem 16); kept for the registration code.
class UserAccountManager;

class DriverClient final : public DriverClientBase,
                           public RegistrationService,
                           public HandoffDataSource,
                           public std::enable_shared_from_this<DriverClient> {
public:
    using Handle = platform::iokit::io_object_t;
    using ChangeCallback = std::function<void(DriverChange)>;
    using ErrorCallback = std::function<void(bool)>;
    using DeviceClients = std::map<std::string, std::shared_ptr<DeviceClient>, KeyOrder>;

    // A client on the queue "com.quiven.queue.DriverClient.<name>" that has handled every device,
    // controller and port already present when it returns. With shouldNotify it also calls its
    // change callbacks, lets a newly attached device show its faults again and starts the
    // registration refreshes. Not to be called on a driver client's queue.
    static std::shared_ptr<DriverClient> create(const std::string& name,
                                                std::shared_ptr<UserAccountManager> userAccountManager,
                                                bool shouldNotify);
    ~DriverClient() override;
    DriverClient(const DriverClient&) = delete;
    DriverClient& operator=(const DriverClient&) = delete;

    // ---- what the device layer uses
    const platform::dispatch::Queue& notificationQueue() const override { return notificationQueue_; }
    // Null when no port could be made; then nothing is ever found.
    platform::iokit::IONotificationPortRef notificationPort() const override { return notificationPort_; }
    // On the queue (asserted): queues a state refresh of the device of the GUID, whatever its
    // ports, or of every running device when the GUID is absent or names no device. Dropped
    // without a completion while shouldNotify is off.
    void enqueueRefresh(const std::optional<std::string>& fguid, bool fast, ErrorCompletion completion) override;
    // On the queue: calls every change callback while shouldNotify is set and an owner remains.
    void notify(DriverChange change) override;
    bool shouldNotify() const override { return shouldNotify_; }
    // On the queue: every "quivenPort" service seen, each entry holding one reference.
    const std::map<Handle, DriverPort>& allPorts() const override;
    std::shared_ptr<UserInterface> uiDelegate() const override;
    std::shared_ptr<HandoffManager> handoffManager() const override;

    // ---- what the applications install
    void setUiDelegate(std::weak_ptr<UserInterface> delegate);
    void setHandoffManager(std::shared_ptr<HandoffManager> manager);
    // The registration service that the RegistrationService operations below forward to; it
    // holds the driver client weakly. Also starts the refreshes at attach and when the signed-in
    // user changes.
    void setRegistrationService(std::shared_ptr<RegistrationService> service);
    std::shared_ptr<RegistrationService> registrationService() const;
    const std::shared_ptr<UserAccountManager>& userAccountManager() const { return userAccountManager_; }
    // The GUID of a device whose registration status changed; the registration code sends it.
    const platform::combine::CurrentValueSubject<std::string>& registeredDeviceSubject() const
    {
        return registeredDeviceSubject_;
    }

    // ---- registration, forwarded to the installed service (DriverClientRegistration.cpp).
    // Without one: the actions give the default status, a refresh driverObjectDNE.
    platform::combine::AnyPublisher<std::string> registeredDevicePublisher() const override;
    QCoro::Task<RegistrationStatus> registerDevice(std::string fguid) override;
    QCoro::Task<RegistrationStatus> unregisterDevice(std::string fguid) override;
    QCoro::Task<void> registerDevices(std::vector<std::string> fguids) override;
    QCoro::Task<void> unregisterDevices(std::vector<std::string> fguids) override;
    QCoro::Task<RemoteRegistrationStatusResult> refreshRegistrationStatus(std::string fguid) override;
    QCoro::Task<void> refreshRegistrationStatuses(std::vector<std::string> fguids) override;
    QCoro::Task<void> refreshRegistrationStatusIfNeeded(std::string fguid) override;

    // ---- snapshots, not on the queue (asserted)
    // Every known device, running or not.
    std::vector<std::string> allDevices() const;
    // The devices with at least one port in PS_QRUN.
    std::vector<std::string> connectedDevices() const;

    // ---- refresh requests, run one at a time on the queue (DriverClientRefresh.cpp)
    // Not on the queue (asserted): queues a fault refresh of the running device of the GUID, or
    // calls the completion on the queue without error when there is none.
    void enqueueRefreshFaults(const std::string& fguid, ErrorCompletion completion);
    // From any thread: a state refresh of the device (every running device when the GUID is
    // absent or unknown), never dropped; with rescan, then the containers of every running
    // device are imported. The completion runs on the queue: the connection error (7, 5) when a
    // step failed, driverObjectDNE when the client has gone.
    void refresh(const std::optional<std::string>& fguid, bool fast, bool rescan, ErrorCompletion completion) override;
    Awaited<void> refreshDevices(const std::optional<std::string>& fguid, bool fast, bool rescan);
    // On the queue: whether a request is running, and those waiting.
    bool refreshPending() const;
    const std::deque<DriverRefreshState>& refreshRequests() const;
    // How long a pass may take before it is given up: the standard defaults' "quivenRefreshTimeout"
    // in seconds when it is a positive number, else 120 seconds.
    static std::chrono::milliseconds refreshTimeout();

    // ---- device records: copies of what the device client holds; not on the queue (asserted).
    // None while the record has not been read, for an unknown device (logged) and once the
    // client has gone (logged). (DriverClientGetters.cpp)
    std::optional<std::vector<std::string>> getContainerGUIDsForDevice(const std::string& fguid) const;
    std::optional<LogFWInfo> getFWInfoForDevice(const std::string& fguid) const;
    std::optional<LogHWConf> getHWConfForDevice(const std::string& fguid) const;
    std::optional<LogProject> getProjectLogForDevice(const std::string& fguid) const;
    std::optional<LogBLEInfo> getBLEInfoForDevice(const std::string& fguid) const;
    // Reads the radio page again first: none for an unknown device, the page's error thrown.
    Awaited<std::optional<LogBLEInfo>> refreshBLEInfoForDevice(const std::string& fguid) const;
    std::optional<LogSpace> getSpaceInfoForDevice(const std::string& fguid) const;
    std::optional<LogPortInfo> getCtlrPortInfoForDevice(const std::string& fguid) const;
    std::optional<LogPortInfo> getHostPortInfoForDevice(const std::string& fguid) const;
    std::optional<LogTherm> getThermInfoForDevice(const std::string& fguid) const;
    // The device's and the host's faults merged.
    std::optional<FaultDictionary> getFaultsForDevice(const std::string& fguid) const;
    std::optional<LogJob> getJobsForDevice(const std::string& fguid) const;
    // The first fault of the event whose data names the container.
    std::optional<FaultInfo> getFaultsForContainer(const std::string& fguid, const std::string& nguid,
                                                   FaultEventName event) const;
    // Its "ns.faulty" fault, else its "ns.unseal" fault.
    std::optional<FaultInfo> getFaultsForContainer(const std::string& fguid, const std::string& nguid) const;
    std::optional<LogFRU> getFRUsForDevice(const std::string& fguid) const;
    std::optional<LogNSInfo> getNSInfoForDevice(const std::string& fguid) const;
    std::optional<DeviceType> getDeviceTypeForDevice(const std::string& fguid) const;

    // ---- container queries: not on the queue (asserted) unless said; a missing device or
    // container is logged and gives the default named. (DriverClientContainerQueries.cpp)
    // On the queue: a copy of the container's record; none.
    std::optional<NSInfo> getNSInfoForContainerPrivate(const std::string& fguid, const std::string& nguid) const;
    std::optional<NSInfo> getNSInfoForContainer(const std::string& fguid, const std::string& nguid) const;
    // containerNameLen for a name of 64 bytes or more, containerNameDup with the stored name of a
    // container of the device that the name would equal once normalised; none when it may be used.
    std::optional<DriverError> checkContainerName(const std::string& fguid, const std::string& name) const;
    // "APFS", "HFS+", "ExFAT", "Mix", "Raw" (also when missing), the empty text for a container not
    // attached here; none for a single kind without a text.
    std::optional<std::string> getTypeForContainer(const std::string& fguid, const std::string& nguid) const;
    // The container disk's BSD name; empty.
    std::string getDiskIDForContainer(const std::string& fguid, const std::string& nguid) const;
    // Host id -> host name of the running ports through which the container is attached; empty.
    std::map<std::string, std::string> getHostsForContainer(const std::string& fguid, const std::string& nguid,
                                                            bool excludeSelf = false,
                                                            const std::vector<CtlrPortDriverPrefix>& excludeDrivers = {}) const override;
    // Whether no host but this one has it attached; true.
    bool isContainerTakeable(const std::string& fguid, const std::string& nguid) const;
    // false.
    bool isContainerAttached(const std::string& fguid, const std::string& nguid) const;
    // idle.
    StorageBusyState isContainerBusy(const std::string& fguid, const std::string& nguid) const;
    // Whether a volume is mounted, or not mounted; false.
    bool isContainerEjectable(const std::string& fguid, const std::string& nguid) const;
    bool isContainerMountable(const std::string& fguid, const std::string& nguid) const;
    // Whether the record's `ro` is non-zero; false.
    bool isContainerReadOnly(const std::string& fguid, const std::string& nguid) const override;

    // ---- set-up state, versions and hosts: from the device client's cache, nothing sent; not on
    // the queue (asserted) unless said. (DriverClientVersions.cpp)
    // The lowest vendor version of the device's ports; 0.0.0 (logged) without ports.
    VendorVersion getDeviceVendorVersion(const std::string& fguid) const;
    // The firmware release of the firmware record; 0.0.0 (logged) when it is missing or no version.
    VendorVersion getDeviceFWVersion(const std::string& fguid) const;
    // Whether the device runs its recovery firmware; none when the record does not say.
    std::optional<bool> getDeviceDFUState(const std::string& fguid) const;
    // Whether the device still has to be set up; false whenever a record is missing.
    bool deviceNeedsSetup(const std::string& fguid) const;
    // Host id -> host name of the hosts on the device's ports; empty without this host's id.
    std::map<std::string, std::string> getHostsForDevice(const std::string& fguid, bool excludeSelf,
                                                         const std::vector<CtlrPortDriverPrefix>& excludeDrivers) const override;
    HandoffSessionMetadata getHandoffMetadata(const HandoffConfig& config) const override;
    // On the queue: the container's name and the host names of the hand-over.
    HandoffSessionMetadata handoffMetadata(const HandoffConfig& config) const;

    // ---- protection, not on the queue (asserted). (DriverClientProtection.cpp)
    bool isDevicePasskeyProtected(const std::string& fguid) const;
    // Also true for a device not attached or of unknown firmware (it reads 0.0.0).
    bool isDevicePasswordProtected(const std::string& fguid) const;
    bool isDeviceUnprotected(const std::string& fguid) const;
    bool isContainerPasswordInherited(const std::string& fguid, const std::string& nguid) const;

    // ---- container commands: each returns at once; the completion runs once on the queue with
    // the device client's answer, or driverObjectDNE or deviceDNE (nothing sent). The text is
    // always absent. (DriverClientContainers.cpp)
    using TextCompletion = HandoffDataSource::TextCompletion;
    using BytesCompletion = std::function<void(std::optional<std::vector<uint8_t>>, std::optional<LocalizedError>)>;
    // Starts a forced log capture after a success.
    void deleteContainerOnDevice(const std::string& fguid, const std::string& nguid, TextCompletion completion);
    void attachContainerOnDevice(const std::string& fguid, const std::string& nguid,
                                 const std::optional<std::string>& password, std::optional<bool> isDevice,
                                 bool takeOver, TextCompletion completion);
    // From this host only.
    void detachContainerOnDevice(const std::string& fguid, const std::string& nguid, TextCompletion completion);
    // Ejects the volumes first, without force.
    void terminateContainerOnDevice(const std::string& fguid, const std::string& nguid, TextCompletion completion) override;
    void ejectContainerOnDevice(const std::string& fguid, const std::string& nguid, TextCompletion completion);
    void mountContainerOnDevice(const std::string& fguid, const std::string& nguid, ErrorCompletion completion);
    // Detaches (from this host for wp, else from every host), sets the write protection and
    // attaches again. When a later step fails the container is attached again where it can be.
    void remountContainerOnDevice(const std::string& fguid, const std::string& nguid, bool wp,
                                  const std::optional<std::string>& password, bool isDevice, ErrorCompletion completion);
    // Starts a forced log capture after a success.
    void changeContainerNameOnDevice(const std::string& fguid, const std::string& nguid, const std::string& name,
                                     TextCompletion completion);
    void changeContainerPasswordOnDevice(const std::string& fguid, const std::string& nguid,
                                         const std::optional<std::string>& password, bool isDevice,
                                         const std::string& newPassword, TextCompletion completion);
    // Not on the queue (asserted): whether the password is inherited is read first.
    void verifyContainerPasswordOnDevice(const std::string& fguid, const std::string& nguid,
                                         const std::optional<std::string>& password, bool isDevice,
                                         TextCompletion completion);
    // The container's 4096-byte key backup.
    void backupContainerOnDevice(const std::string& fguid, const std::string& nguid,
                                 const std::optional<std::string>& password, bool isDevice, BytesCompletion completion);
    void setContainerWriteProtectionOnDevice(const std::string& fguid, const std::string& nguid, bool value,
                                             ErrorCompletion completion);
    void setContainerWeakBindingOnDevice(const std::string& fguid, const std::string& nguid, bool value,
                                         ErrorCompletion completion);

    // ---- container creation and format (DriverClientCreation.cpp)
    // Main thread: creates the container, attaches it here and returns the BSD name of its disk,
    // claimed by this process, once the device's records show it; then starts a forced log
    // capture. An answer without a disk throws containerDNE (the container stays on the device).
    Awaited<std::optional<std::string>> createContainerOnDevice(std::string fguid, NewContainer container);
    // Releases the claim on the new disk and, but for "raw", formats it with the format script.
    void formatContainerOnDevice(const std::string& fguid, const std::string& name, const std::string& bsdName,
                                 const std::string& type, ErrorCompletion completion);
    Awaited<void> formatContainerOnDevice(std::string fguid, std::string name, std::string bsdName, std::string type);
    // Not on the queue (asserted): the "guid" text in the registry at or above the disk's media.
    std::optional<std::string> getContainerGUID(const std::string& bsdName) const;

    // ---- provisioning and projects (DriverClientProjects.cpp): each returns at once and hands
    // its texts, unchanged and unlogged, to the device client of the GUID; the completion runs
    // once on the queue with the device's answer, or driverObjectDNE or deviceDNE (nothing sent).
    // Provision, create and delete need the device attached; redeem and unlock only present.
    void provisionDevice(const std::string& fguid, const std::string& xbytes, const std::string& ybytes,
                         const std::string& kuuid, const std::string& orgId, const std::string& curve,
                         ErrorCompletion completion);
    void projectCreate(const std::string& fguid, const std::string& projid, const std::string& authkey,
                       ErrorCompletion completion);
    void projectDelete(const std::string& fguid, const std::string& projid, ErrorCompletion completion);
    void projectRedeem(const std::string& fguid, const std::string& xbytes, const std::string& ybytes,
                       const std::string& claim, const std::string& curve, ErrorCompletion completion);
    void projectUnlock(const std::string& fguid, const std::string& projid, const std::string& xbytes,
                       const std::string& ybytes, const std::string& passSig, const std::string& uid,
                       ErrorCompletion completion);

    // ---- device jobs, pool events, resources and the label (DriverClientJobs.cpp): each needs
    // the device attached and passes its values on unchanged. The completion forms return at
    // once; the completion runs once on the queue with the device client's answer, or
    // driverObjectDNE or deviceDNE (no bytes, nothing sent).
    void startJobOnDevice(const std::string& fguid, JobName job, ErrorCompletion completion);
    void suspendJobOnDevice(const std::string& fguid, uint32_t jobid, ErrorCompletion completion);
    void resumeJobOnDevice(const std::string& fguid, uint32_t jobid, ErrorCompletion completion);
    // Main thread: returns once the device has carried the event out, else gives its error.
    Awaited<void> startPoolEventOnDevice(std::string fguid, uint32_t event);
    // The resource's bytes, as many as the device reports.
    void readResourceOnDevice(const std::string& fguid, uint32_t type, uint32_t gid, BytesCompletion completion);
    // Data longer than the running port's transfer size is refused by the device client
    // (encodeFailed, nothing sent).
    void writeResourceOnDevice(const std::string& fguid, uint32_t type, uint32_t gid, std::vector<uint8_t> data,
                               BytesCompletion completion);
    void reloadLabelOnDevice(const std::string& fguid, uint32_t op, uint32_t arg, ErrorCompletion completion);

    // ---- hand-over commands (DriverClientHandoff.cpp): a device client present under the GUID
    // takes them whether or not it is attached. The completion forms return at once; the
    // completion runs once on the queue with the command's 32-bit result (a started hand-over's
    // job id) or with 0 and driverObjectDNE or deviceDNE.
    using HandoffCompletion = HandoffDataSource::HandoffCompletion;
    void handoffContainer(const std::string& fguid, const std::string& nguid, const std::string& srcId,
                          const std::string& dstId, HandoffType type, HandoffCompletion completion) override;
    void handoffCancelOnDevice(const std::string& fguid, uint32_t jobid, HandoffCompletion completion) override;
    // A hand-over event relayed from the status application, handled on the queue as if the
    // device had raised it on the controller's port. Only the codes that application relays
    // (confirm 1801, accept 1803) are taken; any other is logged and dropped, so that a posted
    // notification cannot make this host eject a container. Reports nothing.
    void handoffNotifiedOnDevice(const std::string& fguid, uint16_t cntlid, uint32_t code, uint8_t lid);

    // ---- state, on the queue (asserted)
    const DeviceClients& connectedDevicesPrivate() const;
    // The controllers of the maker bound to another driver, each holding one reference.
    const std::set<Handle>& wrongDriverServicesPrivate() const;

    // ---- change and error callbacks; each returns at once and does its work on the queue
    // Registers the callback (a name given twice stops the program) and calls it with onDemond.
    void addCallback(std::string name, ChangeCallback callback);
    void removeCallback(std::string name);
    // Calls every change callback with onDemond.
    void notifyOnDemand();
    // Registers the callback, replacing one of that name, and calls it with the current state:
    // whether any controller is bound to the wrong driver.
    void addErrorCallback(std::string name, ErrorCallback callback);
    // On the queue: calls every error callback with the current state.
    void notifyErrors();

    // ---- the token the device signs for itself
    using TokenCompletion = std::function<void(std::optional<std::string>, std::optional<LocalizedError>)>;
    // Returns at once. On the queue, the attached device's client hands over its token (its
    // stored one while valid, else one the device signs) or its error; without a driver client
    // the completion gets driverObjectDNE, without an attached device of the GUID deviceDNE. The
    // completion runs once, on the queue, with a token or an error.
    void getAuthTokenForDevice(std::string fguid, TokenCompletion completion) const;
    // On the main thread: the token above, or the completion's error; deviceDNE when the
    // completion brought neither.
    Awaited<std::string> getAuthTokenForCurrentDevice(std::string fguid) const;

    // ---- device log pages, formats, resets and firmware (DriverClientTokens.cpp)
    // Not on the queue (asserted): a copy of the LBA formats the device client read from the
    // device's Identify data, attached or not; none while unread or for an unknown device, with
    // no line in the log.
    std::optional<std::vector<nvme_identify_lbaf>> getLBAFormatsForDevice(const std::string& fguid) const;
    // Each completion form returns at once and answers once on the queue: with the attached
    // device client's own answer, else with driverObjectDNE or deviceDNE (nothing sent).
    // One vendor page exactly as the device sent it; its kind from the controller's catalogue.
    void getLogPageForDevice(std::string fguid, uint8_t lid, BytesCompletion completion) const;
    // Clears the device's fault records.
    void resetFaultsForDevice(std::string fguid, ErrorCompletion completion) const;
    // Not on the queue (asserted): the device's scrub progress, its current value first, every
    // value delivered on the main queue whichever thread subscribed; none for a device that is
    // not attached. After a detach it neither sends nor finishes.
    std::optional<platform::combine::AnyPublisher<ScrubInfo>> scrubProgressPublisherForDevice(
        const std::string& fguid) const;
    // An NVM subsystem reset of the kind; answered before the device client's call returns.
    Awaited<void> resetDevice(std::string fguid, DeviceNSSR nssr) const;
    void resetDevice(std::string fguid, DeviceNSSR nssr, ErrorCompletion completion) const;
    // Downloads and commits the image; success includes a device that waits for a reset to run
    // it. The completion always carries a device GUID: the device's, or the one given.
    using FirmwareCompletion = std::function<void(std::string, std::optional<LocalizedError>)>;
    void updateFirmwareOnDevice(std::string fguid, std::filesystem::path url, FirmwareCompletion completion) const;
    // Not on the queue (asserted): whether any port of the device, running or not, has other
    // devices behind it; false for an unknown device (logged). Attachment is not checked.
    bool deviceDaisyChained(const std::string& fguid) const;

    // ---- device settings (DriverClientSettings.cpp). Each finds the attached device client on
    // the queue and hands the change to it: driverObjectDNE or deviceDNE (logged, nothing sent)
    // otherwise. The device client answers once (driverDNE without a running port; for a refused
    // command incorrectPassword, secureEnclaveLockout or connectionError) and then has the
    // device's records refreshed. Completions run on the queue.
    // A rename that succeeded starts a forced log capture. A name that does not fit one page with
    // its terminating zero is refused with connectionError(7, 5) before anything is sent.
    void setNameOfDevice(std::string fguid, std::string name, ErrorCompletion completion) const;
    Awaited<void> setNameOfDevice(std::string fguid, std::string name) const;
    // The host's time when the command starts, in milliseconds since 1970 in 48 bits.
    void set1PODOfDevice(std::string fguid, ErrorCompletion completion) const;
    Awaited<void> set1PODOfDevice(std::string fguid) const;
    // 0 basic, 1 quick or secure, 2 managed.
    Awaited<void> setModeOfDevice(std::string fguid, uint32_t mode) const;
    Awaited<void> setActivityOfDevice(std::string fguid, bool value) const;
    Awaited<void> setBatteryOfDevice(std::string fguid, bool value) const;
    Awaited<void> setLostOfDevice(std::string fguid, bool value) const;
    Awaited<void> setMuteOfDevice(std::string fguid, bool value) const;
    // Whether the label is lit while the device is connected.
    Awaited<void> setSidelightOfDevice(std::string fguid, bool value) const;
    // A command of the radio module, code and value passed through.
    Awaited<void> setBLEOfDevice(std::string fguid, uint8_t code, uint64_t value) const;
    // The device password in force (none when there is none to give), then the new one.
    void setPasswordOfDevice(std::string fguid, std::optional<std::string> current, std::string password,
                             ErrorCompletion completion) const;
    Awaited<void> setPasswordOfDevice(std::string fguid, std::string password) const;
    // Erases the whole device; the device checks the password.
    Awaited<void> eraseDevice(std::string fguid, std::string password) const;

    // ---- taking a device out of use (DriverClientShutdown.cpp)
    // From any thread: ejects every volume of every container of the device, attached or not,
    // without force; the containers stay attached. The completion runs on a global queue of
    // user-initiated priority: the error of a volume that did not eject, deviceDNE for an
    // unknown device (logged), driverObjectDNE once the client has gone.
    void ejectDevice(std::string fguid, ErrorCompletion completion) const;
    Awaited<void> ejectDevice(std::string fguid) const;
    // On the main thread: ejects the device and restarts it with a halt reset. The device's name
    // is read before anything changes: restartEjectFailed(name, reason) when the eject fails (no
    // reset is sent), restartResetFailed(reason) when the reset does.
    Awaited<void> restartDevice(std::string fguid) const;
    // On the main thread: asks the user interface whether to eject and disconnect the device, or
    // with all every device with a running port, shuts each down and reports the outcome on the
    // main queue. Without an OK, or without a user interface, nothing changes and nothing more is
    // shown; a single device whose daisy-chain question was declined shows no report either.
    void disconnectDevice(const std::optional<std::string>& fguid, bool all = false) const;
    // On the main thread: for a daisy-chained device asks once more (declined: the completion
    // gets DisconnectCancelled, nothing changed); then ejects the volumes, sets the driver's
    // disconnect flag, terminates the containers and shuts every port down, each step only after
    // the one before succeeded. The completion runs on the queue after onDemond.
    void shutdownDevice(std::string fguid, ErrorCompletion completion) const;

    // The handle the owners share; expired from the moment the last of them let go. Operation
    // blocks hold the client through it. Set once, before the client is shared: a reference,
    // so that a getter's check of its owners copies no handle.
    const std::weak_ptr<DriverClient>& handle() const { return handle_; }

private:
    struct Owner;

    DriverClient(const std::string& name, std::shared_ptr<UserAccountManager> userAccountManager, bool shouldNotify);
    void start();
    // On the queue, once: ends every notification, lets go of every reference and detaches the
    // device clients.
    void teardown();
    static void release(std::shared_ptr<DriverClient> core);

    // The matching-notification functions IOKit calls; the context is the client itself.
    static void deviceAddedCallback(void* context, platform::iokit::io_iterator_t iterator);
    static void deviceRemovedCallback(void* context, platform::iokit::io_iterator_t iterator);
    static void wrongDriverAddedCallback(void* context, platform::iokit::io_iterator_t iterator);
    static void wrongDriverRemovedCallback(void* context, platform::iokit::io_iterator_t iterator);
    static void portAddedCallback(void* context, platform::iokit::io_iterator_t iterator);
    static void portRemovedCallback(void* context, platform::iokit::io_iterator_t iterator);

    void attachDevice(Handle service);
    void detachDevice(Handle service);
    void wrongDriverAdded(Handle service);
    void wrongDriverRemoved(Handle service);
    void portAdded(Handle service);
    void portRemoved(Handle service);
    void loggedInUserChanged();
    // On the main thread: the attach refresh of the device, kept for the service when none is
    // installed yet.
    void refreshAttachedRegistration(const std::string& fguid);

    // On the queue: the firmware release of the device's firmware record; 0.0.0 after
    // getDeviceFWVersion's line when it is missing or no version.
    static VendorVersion deviceFWVersionPrivate(const DeviceClient& device, const std::string& fguid);

    // The refresh queue, on the queue.
    void processRefresh();
    // Its end is dropped once live answers false.
    void refreshState(const std::vector<std::shared_ptr<DeviceClient>>& devices, bool fast, ErrorCompletion completion,
                      std::function<bool()> live = {});
    void refreshFaults(const std::string& fguid, ErrorCompletion completion);
    void refreshDone(const DriverRefreshState& request, std::optional<LocalizedError> error);
    // At the end: the requests still waiting will never run; each completes with driverObjectDNE.
    void dropRefreshRequests();
    // On the queue: the device client of the GUID, attached or not; null.
    std::shared_ptr<DeviceClient> knownDevice(const std::string& fguid) const;
    // The device client of the GUID with a port in PS_QRUN; null.
    std::shared_ptr<DeviceClient> runningDevice(const std::string& fguid) const;
    std::vector<std::shared_ptr<DeviceClient>> runningDevices() const;
    bool anyWrongDriver() const { return !wrongDriverServicesPrivate_.empty(); }

    std::map<std::string, ChangeCallback> callbacks_;
    std::map<std::string, ErrorCallback> errorCallbacks_;
    const bool shouldNotify_;
    platform::dispatch::Queue notificationQueue_;
    platform::iokit::IONotificationPortRef notificationPort_ = nullptr;
    std::set<Handle> wrongDriverServicesPrivate_;
    std::map<Handle, DriverPort> allPorts_;
    DeviceClients connectedDevicesPrivate_;
    std::deque<DriverRefreshState> refreshRequests_;
    bool refreshPending_ = false;
    // While construction installs the notifications: a refresh queued then starts in the
    // queue's next turn, not inside the installation the constructing thread waits for.
    bool installingNotifications_ = false;
    platform::combine::CurrentValueSubject<std::string> registeredDeviceSubject_{std::string()};
    platform::combine::AnyCancellable prefCloudUserObserver_;
    std::optional<platform::dispatch::Queue> prefCloudUserQueue_;
    platform::iokit::io_iterator_t deviceAddedIter_ = 0;
    platform::iokit::io_iterator_t deviceRemovedIter_ = 0;
    platform::iokit::io_iterator_t wrongDriverAddedIter_ = 0;
    platform::iokit::io_iterator_t wrongDriverRemovedIter_ = 0;
    platform::iokit::io_iterator_t portAddedIter_ = 0;
    platform::iokit::io_iterator_t portRemovedIter_ = 0;
    const std::shared_ptr<UserAccountManager> userAccountManager_;
    std::weak_ptr<DriverClient> handle_;
    bool tornDown_ = false;

    // What the applications install, read from any thread.
    mutable std::mutex installedMutex_;
    std::weak_ptr<UserInterface> uiDelegate_;
    std::shared_ptr<HandoffManager> handoffManager_;
    std::shared_ptr<RegistrationService> registrationService_;
    std::vector<std::string> unrefreshedAttaches_;
};

}  // namespace quiven
