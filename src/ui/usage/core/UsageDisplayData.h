// The usage view's value records: one per attached device, one per listed container. Each refresh
// works from these and never draws from the driver client directly. Two records are equal when
// every field is equal (a container record's device record included).
//
// The builders read the driver client's snapshot getters, so they run off its queue (the main
// thread in the application); the ordering and colouring steps are plain functions of the lists.
#pragma once

#include "device/StorageBusyState.h"
#include "faults/FaultInfo.h"
#include "logpages/LogSpace.h"
#include "logpages/NSInfo.h"

#include <QtGui/QColor>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class DriverClient;

namespace usage {

struct DeviceDisplayData {
    std::string deviceGUID;
    std::string deviceName;
    bool deviceFaulted = false;
    std::vector<QColor> deviceGradient;
    std::optional<LogSpace> deviceSpace;
    int64_t deviceUsedContainers = 0;
    int64_t deviceMaxContainers = 0;

    bool operator==(const DeviceDisplayData&) const = default;
};

struct ContainerDisplayData {
    DeviceDisplayData device;
    std::vector<QColor> colorGradient;
    std::string nguid;
    int64_t size = 0;
    std::string name;
    std::optional<NSInfo> nsInfo;
    std::optional<std::string> type;
    std::string diskId;
    std::map<std::string, std::string> hostnames;
    std::optional<FaultInfo> faults;
    StorageBusyState busyState = StorageBusyState::idle;
    bool readOnly = false;

    bool operator==(const ContainerDisplayData&) const = default;
};

// ---- devices

// One record per connected device, in the driver client's order, not yet sorted or coloured.
// `hiddenFaults` is the list of devices whose faults the user has hidden.
std::vector<DeviceDisplayData> readDevices(const DriverClient& client, const std::vector<std::string>& hiddenFaults);
// Whether the device counts as faulted: a container, FRU or host-port fault unless its faults are
// hidden, and always while it runs its recovery firmware.
bool deviceFaulted(const std::optional<FaultDictionary>& faults, bool faultsHidden, std::optional<bool> dfu);
// Sorts by name (plain code-point order) and gives each device its pair of the palette.
void orderDevices(std::vector<DeviceDisplayData>& devices);
// readDevices, then orderDevices: the display order.
std::vector<DeviceDisplayData> buildDeviceDisplayData(const DriverClient& client,
                                                      const std::vector<std::string>& hiddenFaults);

// ---- containers

// The devices in view: all of them for All Containers (invalidGUID()), else the one with the
// GUID, or none.
std::vector<DeviceDisplayData> devicesInView(const std::vector<DeviceDisplayData>& displayOrder,
                                             const std::optional<std::string>& currentlyDisplayed);
// The same devices, not copied: pointers into displayOrder.
std::vector<const DeviceDisplayData*> devicesInViewOf(const std::vector<DeviceDisplayData>& displayOrder,
                                                      const std::optional<std::string>& currentlyDisplayed);
// The listed containers of one device (hidden ones left out), in the driver client's order.
std::vector<ContainerDisplayData> readContainers(const DriverClient& client, const DeviceDisplayData& device);
// One device's records: sorted by size, largest first, and coloured (its device's pair for All
// Containers, else by place in the list).
void orderDeviceContainers(std::vector<ContainerDisplayData>& containers, bool allContainers);
// What one build of the rows leaves for the next: the containers it read and the order it wrote
// their records in.
struct ContainerReadOrder {
    struct Place {
        size_t device;  // in inView
        size_t index;   // in that device's list of container GUIDs
    };
    std::vector<std::vector<std::string>> guids;  // the lists the last build read, per device
    std::vector<Place> order;                     // every container of those lists, in writing order
};
// Every device's ordered records together, sorted by name: the table's rows.
std::vector<ContainerDisplayData> buildContainerDisplayData(const DriverClient& client,
                                                            const std::vector<DeviceDisplayData>& inView,
                                                            bool allContainers);
// A refresh's rows, and whether they differ from the last refresh's.
struct ContainerRows {
    std::vector<ContainerDisplayData> rows;
    // Not the same records in the same order as `last`; an absent list differs from any.
    bool changed = true;
};
// The rows of buildContainerDisplayData again, for a refresh. `last` is the last refresh's rows
// and `readOrder` what the build of them left, kept from one build to the next. When that build
// read the same containers, the rows are written over `last` in place, each record over its own
// last one, and each field is compared as it is written: `last` is left empty, and an unchanged
// list is found without a second pass over both lists and neither writes nor moves a record.
// Else the rows are written over `storage`, a list no longer needed whose records' strings and
// lists keep their room, and compared with `last` whole.
ContainerRows rebuildContainerDisplayData(const DriverClient& client, const std::vector<DeviceDisplayData>& inView,
                                          bool allContainers, std::optional<std::vector<ContainerDisplayData>>& last,
                                          std::vector<ContainerDisplayData> storage, ContainerReadOrder& readOrder);

// ---- header and counts

// Shown when a device in view is faulted, else when both driver versions are known and differ.
bool faultButtonShown(const std::vector<DeviceDisplayData>& inView, const std::optional<std::string>& installedVersion,
                      const std::optional<std::string>& loadedVersion);
// "1 Container", "2 Containers", or "Create your first container →" for none.
std::string containerCountText(size_t count);
// Whether the devices in view together have free space and a free container slot.
bool canCreateContainer(const std::vector<DeviceDisplayData>& inView);

// ---- the refresh's choices

// The displayed choice after a change of the device list: none without devices; a listed device
// stays; else the only device, or All Containers (invalidGUID()) for two or more.
std::optional<std::string> reconcileSelection(const std::vector<DeviceDisplayData>& displayOrder,
                                              const std::optional<std::string>& currentlyDisplayed);

enum class UsageState { kextError, noDevice, firmwareRecovery, containers };
// The state a refresh shows. `dfu` is asked only for a single displayed device.
template <class AskDFU>
UsageState chooseState(std::optional<bool> kextError, const std::optional<std::string>& currentlyDisplayed,
                       const std::string& allContainersGUID, AskDFU&& dfu)
{
    if (kextError.value_or(false))
        return UsageState::kextError;
    if (!currentlyDisplayed)
        return UsageState::noDevice;
    if (*currentlyDisplayed == allContainersGUID)
        return UsageState::containers;
    const std::optional<bool> recovery = dfu(*currentlyDisplayed);
    return recovery.value_or(false) ? UsageState::firmwareRecovery : UsageState::containers;
}

}  // namespace usage
}  // namespace quiven
