// The questions the views ask about one container of a device: its record, whether a name may
// be given to a container of the device, the kind of its volumes, its disk, the hosts that have
// it attached and its states. Every answer comes from what the device client holds; none sends
// a command. A missing device or container is no error: it is logged and answered with the
// query's neutral value.
#include "driverclient/DriverClient.h"

#include "device/DeviceClient.h"
#include "driver/DriverInterface.h"
#include "driverclient/DeviceSetupRules.h"
#include "driverclient/OperationFrame.h"
#include "foundation/L10n.h"
#include "foundation/host/AppLog.h"
#include "foundation/host/HostInfo.h"

#include <algorithm>

namespace quiven {

namespace {

// A container name takes at most this many bytes of UTF-8 with its terminating zero byte.
constexpr size_t kContainerNameBytes = 64;

// The display text of a kind of the volumes; none for a kind without one.
std::optional<std::string> kindText(const std::string& kind)
{
    // An empty kind means a detached container whose volumes tell no kind. It gets an empty text,
    // which a caller can tell apart from the absent text of an unknown kind.
    if (kind.empty())
        return std::string();
    if (kind == "hfs")
        return L10n::text("USAGE_TYPE_HFS", "HFS+", "File-system kind of a container");
    if (kind == "apfs")
        return L10n::text("USAGE_TYPE_APFS", "APFS", "File-system kind of a container");
    if (kind == "exfat")
        return L10n::text("USAGE_TYPE_EXFAT", "ExFAT", "File-system kind of a container");
    if (kind == "raw")
        return L10n::text("USAGE_TYPE_RAW", "Raw", "File-system kind of a container without volumes");
    if (kind == "mix")
        return L10n::text("USAGE_TYPE_MIX", "Mix", "File-system kind of a container with volumes of several kinds");
    // A kind not listed above is not passed off as raw or mix; the caller gets no text and must be
    // ready for that.
    return std::nullopt;
}

// On the queue: the container's storage device, or null after the query's line.
const StorageDevice* containerOf(const DriverClient& client, const std::string& fguid, const std::string& nguid)
{
    const Operation operation{"getNSInfoForContainer"};
    const DeviceClient* device = OperationFrame::lookUp(client, operation, fguid, false);
    // A container is looked up only in a device that was found. The pointer refers to what the
    // device client holds, so use it only inside the block on the queue and copy out what must
    // outlive it.
    return device ? OperationFrame::lookUpContainer(*device, operation, nguid) : nullptr;
}

}  // namespace

// For code already on the queue, where the public twin would stop at its assertion. It enters no
// queue itself and copies the record, so the answer does not depend on the storage device staying.
std::optional<NSInfo> DriverClient::getNSInfoForContainerPrivate(const std::string& fguid,
                                                                 const std::string& nguid) const
{
    const StorageDevice* storage = containerOf(*this, fguid, nguid);
    return storage ? std::optional<NSInfo>(storage->nsInfo()) : std::nullopt;
}

std::optional<NSInfo> DriverClient::getNSInfoForContainer(const std::string& fguid, const std::string& nguid) const
{
    // The call waits for a block on the queue; made from that queue, it would wait for itself.
    notificationQueue_.assertNotCurrent();
    // Copied once, straight into the answer.
    return notificationQueue_.syncValue([&]() -> std::optional<NSInfo> {
        if (const StorageDevice* storage = containerOf(*this, fguid, nguid))
            return storage->nsInfo();
        return std::nullopt;
    });
}

std::optional<DriverError> DriverClient::checkContainerName(const std::string& fguid, const std::string& name) const
{
    notificationQueue_.assertNotCurrent();
    // The page is read first, whatever the name.
    std::optional<LogNSInfo> page = getNSInfoForDevice(fguid);
    // The terminating zero counts: 63 bytes pass (63 + 1 = 64), 64 are refused. Bytes count, not
    // characters, so 32 two-byte letters are already too long. This error comes before a
    // duplicate.
    if (name.size() + 1 > kContainerNameBytes)
        return DriverError::containerNameLen(name);
    // Without a page there are no names to compare with, so the name passes. No error therefore
    // does not prove that the device was found.
    if (!page)
        return std::nullopt;
    // Records without a name are passed over. The error carries the name as stored in the matching
    // record, not the one asked about.
    for (const auto& [nguid, record] : page->nsinfos)
        if (record.name && driver_container_name_matches(record.name->c_str(), name.c_str()))
            return DriverError::containerNameDup(*record.name);
    return std::nullopt;
}

std::optional<std::string> DriverClient::getTypeForContainer(const std::string& fguid, const std::string& nguid) const
{
    // Only the kind is worked out inside the snapshot; it becomes display text afterwards. A
    // missing device or container counts as raw and so gets the raw text.
    std::string kind = OperationFrame::containerSnapshot<std::string>(
        *this, Operation{"getTypeForContainer"}, fguid, nguid, "raw",
        [](const DeviceClient&, const StorageDevice& storage) {
            std::string kind = "raw";
            for (const auto& [uuid, volume] : storage.volumes()) {
                if (!volume->volKind)
                    continue;
                // The starting value raw also stands for no kind seen yet, so the first known kind
                // replaces it. A differing kind then gives mix, which stays: apfs, hfs, apfs runs
                // through apfs, mix, mix.
                if (kind == "raw")
                    kind = *volume->volKind;
                else if (*volume->volKind != kind)
                    kind = "mix";
            }
            // Raw is claimed only for an attached container. A detached one without a known kind
            // gets the empty kind, while one whose volumes still tell apfs keeps it.
            if (kind == "raw" && !storage.isAttached())
                kind.clear();
            return kind;
        });
    return kindText(kind);
}

std::string DriverClient::getDiskIDForContainer(const std::string& fguid, const std::string& nguid) const
{
    // An empty string stands for a missing device, a missing container and a container without a
    // BSD name alike.
    return OperationFrame::containerSnapshot<std::string>(
        *this, Operation{"getDiskIDForContainer"}, fguid, nguid, std::string(),
        [](const DeviceClient&, const StorageDevice& storage) { return storage.bsdName().value_or(std::string()); });
}

std::map<std::string, std::string> DriverClient::getHostsForContainer(
    const std::string& fguid, const std::string& nguid, bool excludeSelf,
    const std::vector<CtlrPortDriverPrefix>& excludeDrivers) const
{
    using Hosts = std::map<std::string, std::string>;
    notificationQueue_.assertNotCurrent();
    const std::optional<std::string> self = kextHostID();
    // The block may capture by reference because the snapshot hands back its result before this
    // method returns.
    return OperationFrame::containerSnapshot<Hosts>(
        *this, Operation{"getHostsForContainer"}, fguid, nguid, Hosts(),
        [&](const DeviceClient& device, const StorageDevice& storage) {
            Hosts hosts;
            const auto& page = device.ctlrPortInfo();
            if (!page) {
                appLog().log("getHostsForContainer: no info available");
                return hosts;
            }
            // This list holds controller IDs, not hosts; the device's port page is needed to turn
            // them into host IDs and names.
            const auto& attached = storage.nsInfo().attached;
            if (!attached)
                return hosts;
            for (int64_t cntlid : *attached)
                for (const auto& [key, port] : page->portinfos) {
                    if (port.loop.value_or(false))
                        continue;
                    // A port that reports no state is kept; only one that reports a state other
                    // than this is dropped.
                    if (port.state && *port.state != "PS_QRUN")
                        continue;
                    // If this machine's own host ID or the port's is unknown, nothing is excluded
                    // here.
                    if (excludeSelf && port.hostid && self && *port.hostid == *self)
                        continue;
                    if (hasDriverPrefix(port, excludeDrivers))
                        continue;
                    // The map is keyed by host ID, so a host attached through controllers 3 and 4
                    // appears once, with the name from the port visited last. A port without a
                    // host name gives an empty one.
                    if (port.cntlid && port.hostid && *port.cntlid == cntlid)
                        hosts[*port.hostid] = port.hostname.value_or(std::string());
                }
            return hosts;
        });
}

bool DriverClient::isContainerTakeable(const std::string& fguid, const std::string& nguid) const
{
    notificationQueue_.assertNotCurrent();
    const std::optional<std::string> self = kextHostID();
    // A missing device or container is answered with true, unlike the yes-or-no queries below,
    // which answer false.
    return OperationFrame::containerSnapshot<bool>(
        *this, Operation{"isContainerTakeable"}, fguid, nguid, true,
        [&](const DeviceClient&, const StorageDevice& storage) {
            const auto& attachment = storage.nsInfo().attachment;
            // This must come before the host check, which needs a known own ID: a container
            // attached nowhere is takeable even when that ID is unknown.
            if (!attachment || attachment->empty())
                return true;
            // Each attachment must be this host's: with own ID A, the list A, A gives true and A,
            // B gives false. Without an own ID the answer is false.
            return self && std::all_of(attachment->begin(), attachment->end(),
                                       [&](const std::string& host) { return host == *self; });
        });
}

bool DriverClient::isContainerAttached(const std::string& fguid, const std::string& nguid) const
{
    return OperationFrame::containerSnapshot<bool>(
        *this, Operation{"isContainerAttached"}, fguid, nguid, false,
        [](const DeviceClient&, const StorageDevice& storage) { return storage.isAttached(); });
}

StorageBusyState DriverClient::isContainerBusy(const std::string& fguid, const std::string& nguid) const
{
    return OperationFrame::containerSnapshot<StorageBusyState>(
        *this, Operation{"isContainerBusy"}, fguid, nguid, StorageBusyState::idle,
        [](const DeviceClient&, const StorageDevice& storage) { return storage.busyState(); });
}

bool DriverClient::isContainerEjectable(const std::string& fguid, const std::string& nguid) const
{
    return OperationFrame::containerSnapshot<bool>(
        *this, Operation{.name = "isContainerEjectable", .shortLines = true}, fguid, nguid, false,
        [](const DeviceClient&, const StorageDevice& storage) { return storage.hasMountedVolume(); });
}

bool DriverClient::isContainerMountable(const std::string& fguid, const std::string& nguid) const
{
    return OperationFrame::containerSnapshot<bool>(
        *this, Operation{.name = "isContainerMountable", .shortLines = true}, fguid, nguid, false,
        [](const DeviceClient&, const StorageDevice& storage) { return storage.hasVolumeMatching(); });
}

bool DriverClient::isContainerReadOnly(const std::string& fguid, const std::string& nguid) const
{
    // The record holds a number, not a flag: 1 gives true, while 0 or an absent value counts as
    // writable.
    return OperationFrame::containerSnapshot<bool>(
        *this, Operation{.name = "isContainerReadOnly", .shortLines = true}, fguid, nguid, false,
        [](const DeviceClient&, const StorageDevice& storage) { return storage.nsInfo().ro.value_or(0) != 0; });
}

}  // namespace quiven
