#include "ui/usage/core/UsageDisplayData.h"

#include "driverclient/DriverClient.h"
#include "faults/FaultQueries.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/LogNSInfo.h"
#include "ui/kit/PlatformColor.h"

#include <algorithm>

namespace quiven::usage {

namespace {

// Reorders [first, first + order.size()) so that place i holds the record that was at
// order[i] (a permutation), in place: each cycle of the permutation is walked once, so each
// record moves about once and no second list of the records is made.
template <class It>
void applyOrder(It first, const std::vector<size_t>& order)
{
    const size_t n = order.size();
    std::vector<bool> placed(n, false);
    for (size_t start = 0; start < n; ++start) {
        if (placed[start] || order[start] == start) {
            placed[start] = true;
            continue;
        }
        auto held = std::move(first[start]);
        size_t at = start;
        while (order[at] != start) {
            first[at] = std::move(first[order[at]]);
            placed[at] = true;
            at = order[at];
        }
        first[at] = std::move(held);
        placed[at] = true;
    }
}

// A stable sort that moves each record about once and in place: the records are large, so their
// order is found first.
template <class T, class Less>
void stableSortOnce(std::vector<T>& records, Less less)
{
    std::vector<size_t> order(records.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return less(records[a], records[b]); });
    applyOrder(records.begin(), order);
}

// Writes the device's listed containers (hidden ones left out), in the driver client's order,
// into list[used] onwards, advancing used. A record already there (a list of an earlier refresh)
// is written over field by field, so that its strings and lists keep their room; past the end a
// record is made in place. Every field but the colours, which the ordering gives, is written.
void appendContainers(const DriverClient& client, const DeviceDisplayData& device, const std::vector<std::string>& guids,
                      std::vector<ContainerDisplayData>& list, size_t& used)
{
    const std::string& fguid = device.deviceGUID;
    for (const std::string& nguid : guids) {
        ContainerDisplayData& c = used < list.size() ? list[used] : list.emplace_back();
        c.nsInfo = client.getNSInfoForContainer(fguid, nguid);
        if (c.nsInfo && c.nsInfo->hidden == true)
            continue;
        c.device = device;
        c.nguid = nguid;
        c.name = containerName(c.nsInfo, nguid);
        c.size = c.nsInfo ? c.nsInfo->lsize.value_or(0) : 0;
        c.readOnly = client.isContainerReadOnly(fguid, nguid);
        c.type = client.getTypeForContainer(fguid, nguid);
        c.diskId = client.getDiskIDForContainer(fguid, nguid);
        c.hostnames = client.getHostsForContainer(fguid, nguid, false, {});
        c.faults = client.getFaultsForContainer(fguid, nguid);
        c.busyState = client.isContainerBusy(fguid, nguid);
        ++used;
    }
}

std::vector<std::string> containerGUIDs(const DriverClient& client, const DeviceDisplayData& device)
{
    return client.getContainerGUIDsForDevice(device.deviceGUID).value_or(std::vector<std::string>{});
}

// One device's records, all[first] to all[last - 1]: their indices by size, largest first (equal
// sizes keep their order), each record coloured by its place in that order (its device's pair
// for All Containers). The records themselves are not moved.
std::vector<size_t> colourBySize(std::vector<ContainerDisplayData>& all, size_t first, size_t last, bool allContainers)
{
    std::vector<size_t> bySize;
    bySize.reserve(last - first);
    for (size_t i = first; i < last; ++i)
        bySize.push_back(i);
    std::stable_sort(bySize.begin(), bySize.end(), [&](size_t a, size_t b) { return all[a].size > all[b].size; });
    for (size_t n = 0; n < bySize.size(); ++n) {
        ContainerDisplayData& c = all[bySize[n]];
        c.colorGradient = allContainers ? c.device.deviceGradient : kit::containerGradient(n, false);
    }
    return bySize;
}

}  // namespace

bool deviceFaulted(const std::optional<FaultDictionary>& faults, bool faultsHidden, std::optional<bool> dfu)
{
    bool faulted = faults && (containsContainerFault(*faults) || containsFRUFault(*faults) || containsHostPortFault(*faults));
    if (faultsHidden)
        faulted = false;
    // A device in firmware-recovery mode shows as faulted even with its faults hidden.
    if (dfu.value_or(false))
        faulted = true;
    return faulted;
}

std::vector<DeviceDisplayData> readDevices(const DriverClient& client, const std::vector<std::string>& hiddenFaults)
{
    std::vector<DeviceDisplayData> list;
    for (const std::string& fguid : client.connectedDevices()) {
        DeviceDisplayData d;
        d.deviceGUID = fguid;
        const auto fwinfo = client.getFWInfoForDevice(fguid);
        const auto nsinfos = client.getNSInfoForDevice(fguid);
        d.deviceSpace = client.getSpaceInfoForDevice(fguid);
        const auto hwconf = client.getHWConfForDevice(fguid);
        d.deviceName = deviceName(hwconf, fwinfo, fguid);
        const bool hidden = std::find(hiddenFaults.begin(), hiddenFaults.end(), fguid) != hiddenFaults.end();
        d.deviceFaulted = deviceFaulted(client.getFaultsForDevice(fguid), hidden, client.getDeviceDFUState(fguid));
        if (nsinfos)
            d.deviceUsedContainers = std::count_if(nsinfos->nsinfos.begin(), nsinfos->nsinfos.end(),
                                                   [](const auto& entry) { return entry.second.hidden == false; });
        if (fwinfo && fwinfo->pool && fwinfo->pool->nn)
            d.deviceMaxContainers = *fwinfo->pool->nn;
        list.push_back(std::move(d));
    }
    return list;
}

void orderDevices(std::vector<DeviceDisplayData>& devices)
{
    // Plain byte order of the UTF-8 names: capitals before small letters, not localised.
    stableSortOnce(devices, [](const DeviceDisplayData& a, const DeviceDisplayData& b) { return a.deviceName < b.deviceName; });
    for (size_t n = 0; n < devices.size(); ++n)
        devices[n].deviceGradient = kit::deviceGradient(n);
}

std::vector<DeviceDisplayData> buildDeviceDisplayData(const DriverClient& client,
                                                      const std::vector<std::string>& hiddenFaults)
{
    auto devices = readDevices(client, hiddenFaults);
    orderDevices(devices);
    return devices;
}

std::vector<const DeviceDisplayData*> devicesInViewOf(const std::vector<DeviceDisplayData>& displayOrder,
                                                      const std::optional<std::string>& currentlyDisplayed)
{
    std::vector<const DeviceDisplayData*> inView;
    if (!currentlyDisplayed)
        return inView;
    const bool all = *currentlyDisplayed == invalidGUID();
    for (const auto& d : displayOrder) {
        if (all)
            inView.push_back(&d);
        else if (d.deviceGUID == *currentlyDisplayed) {
            inView.push_back(&d);
            break;
        }
    }
    return inView;
}

std::vector<DeviceDisplayData> devicesInView(const std::vector<DeviceDisplayData>& displayOrder,
                                             const std::optional<std::string>& currentlyDisplayed)
{
    std::vector<DeviceDisplayData> inView;
    for (const DeviceDisplayData* d : devicesInViewOf(displayOrder, currentlyDisplayed))
        inView.push_back(*d);
    return inView;
}

std::vector<ContainerDisplayData> readContainers(const DriverClient& client, const DeviceDisplayData& device)
{
    const auto guids = containerGUIDs(client, device);
    std::vector<ContainerDisplayData> list;
    // The records are large: made in place once, never moved by the list's growth.
    list.reserve(guids.size());
    size_t used = 0;
    appendContainers(client, device, guids, list, used);
    list.erase(list.begin() + std::ptrdiff_t(used), list.end());
    return list;
}

void orderDeviceContainers(std::vector<ContainerDisplayData>& containers, bool allContainers)
{
    applyOrder(containers.begin(), colourBySize(containers, 0, containers.size(), allContainers));
}

std::vector<ContainerDisplayData> buildContainerDisplayData(const DriverClient& client,
                                                            const std::vector<DeviceDisplayData>& inView,
                                                            bool allContainers,
                                                            std::vector<ContainerDisplayData> storage)
{
    // One list for every device, sized once: the records are never moved to grow it.
    std::vector<std::vector<std::string>> guids;
    size_t count = 0;
    for (const auto& device : inView) {
        guids.push_back(containerGUIDs(client, device));
        count += guids.back().size();
    }
    // The old records stay to be written over: their strings and lists keep their room.
    std::vector<ContainerDisplayData> all = std::move(storage);
    all.reserve(count);
    size_t used = 0;
    // Each device's records by size, largest first, coloured by that place; then all of them in
    // that sequence sorted by name. Both orders are found on indices and the records are moved
    // once, to their final places.
    std::vector<size_t> sequence;
    sequence.reserve(count);
    for (size_t d = 0; d < inView.size(); ++d) {
        const size_t first = used;
        appendContainers(client, inView[d], guids[d], all, used);
        const auto bySize = colourBySize(all, first, used, allContainers);
        sequence.insert(sequence.end(), bySize.begin(), bySize.end());
    }
    all.erase(all.begin() + std::ptrdiff_t(used), all.end());
    std::stable_sort(sequence.begin(), sequence.end(), [&](size_t a, size_t b) { return all[a].name < all[b].name; });
    applyOrder(all.begin(), sequence);
    return all;
}

bool faultButtonShown(const std::vector<DeviceDisplayData>& inView, const std::optional<std::string>& installedVersion,
                      const std::optional<std::string>& loadedVersion)
{
    if (std::any_of(inView.begin(), inView.end(), [](const DeviceDisplayData& d) { return d.deviceFaulted; }))
        return true;
    return installedVersion && loadedVersion && *installedVersion != *loadedVersion;
}

std::string containerCountText(size_t count)
{
    if (count == 0)
        return L10n::text("USAGE_CREATE_FIRST_CONTAINER", "Create your first container →", "");
    // The plural suffix is not localised.
    return L10n::text("USAGE_CONTAINER_COUNT", "%u Container%@", "number of containers",
                      {uint64_t(count), count == 1 ? "" : "s"});
}

bool canCreateContainer(const std::vector<DeviceDisplayData>& inView)
{
    if (inView.empty())
        return false;
    int64_t used = 0, maximum = 0, free = 0;
    for (const auto& d : inView) {
        used += d.deviceUsedContainers;
        maximum += d.deviceMaxContainers;
        if (d.deviceSpace && d.deviceSpace->free)
            free += *d.deviceSpace->free;
    }
    return free != 0 && used < maximum;
}

std::optional<std::string> reconcileSelection(const std::vector<DeviceDisplayData>& displayOrder,
                                              const std::optional<std::string>& currentlyDisplayed)
{
    if (displayOrder.empty())
        return std::nullopt;
    if (currentlyDisplayed && std::any_of(displayOrder.begin(), displayOrder.end(), [&](const DeviceDisplayData& d) {
            return d.deviceGUID == *currentlyDisplayed;
        }))
        return currentlyDisplayed;
    return displayOrder.size() == 1 ? displayOrder.front().deviceGUID : invalidGUID();
}

}  // namespace quiven::usage
