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
#include <memory>
#include <new>
#include <numeric>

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
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return less(records[a], records[b]); });
    applyOrder(records.begin(), order);
}

// Replaces the field's value by what make() returns, made straight in the field: a getter's
// record is neither moved into it nor left behind as a second record to destroy (the container
// record has some twenty fields). Should make() throw, the field is left empty.
template <class T, class Make>
void remake(T& field, Make&& make)
{
    std::destroy_at(&field);
    try {
        ::new (static_cast<void*>(&field)) T(make());
    } catch (...) {
        ::new (static_cast<void*>(&field)) T();
        throw;
    }
}

// Writes one container's record into list[used], advancing used, unless the container is
// hidden. A record already there (a list of an earlier refresh) is written over field by field, so
// that its copied strings and lists keep their room; past the end a record is made in place. Every
// field but the colours, which the ordering gives, is written.
bool writeContainer(const DriverClient& client, const DeviceDisplayData& device, const std::string& nguid,
                    std::vector<ContainerDisplayData>& list, size_t& used)
{
    const std::string& fguid = device.deviceGUID;
    ContainerDisplayData& c = used < list.size() ? list[used] : list.emplace_back();
    remake(c.nsInfo, [&] { return client.getNSInfoForContainer(fguid, nguid); });
    if (c.nsInfo && c.nsInfo->hidden == true)
        return false;
    c.device = device;
    c.nguid = nguid;
    c.name = containerName(c.nsInfo, nguid);
    c.size = c.nsInfo ? c.nsInfo->lsize.value_or(0) : 0;
    c.readOnly = client.isContainerReadOnly(fguid, nguid);
    c.type = client.getTypeForContainer(fguid, nguid);
    c.diskId = client.getDiskIDForContainer(fguid, nguid);
    remake(c.hostnames, [&] { return client.getHostsForContainer(fguid, nguid, false, {}); });
    remake(c.faults, [&] { return client.getFaultsForContainer(fguid, nguid); });
    c.busyState = client.isContainerBusy(fguid, nguid);
    ++used;
    return true;
}

std::vector<std::string> containerGUIDs(const DriverClient& client, const DeviceDisplayData& device)
{
    return client.getContainerGUIDsForDevice(device.deviceGUID).value_or(std::vector<std::string>{});
}

// One device's records, all[slot] for each of its slots in the driver client's order: those
// slots by size, largest first (equal sizes keep their order), each record coloured by its place
// in that order (its device's pair for All Containers). The records themselves are not moved.
std::vector<size_t> colourBySize(std::vector<ContainerDisplayData>& all, std::vector<size_t> bySize, bool allContainers)
{
    std::stable_sort(bySize.begin(), bySize.end(), [&](size_t a, size_t b) { return all[a].size > all[b].size; });
    for (size_t n = 0; n < bySize.size(); ++n) {
        ContainerDisplayData& c = all[bySize[n]];
        // Copied into the row's own list where the device's pair is taken: a choice between the two
        // would first make a copy of that pair to move in.
        if (allContainers)
            c.colorGradient = c.device.deviceGradient;
        else
            c.colorGradient = kit::containerGradient(n, false);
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
    for (const std::string& nguid : guids)
        writeContainer(client, device, nguid, list, used);
    list.erase(list.begin() + std::ptrdiff_t(used), list.end());
    return list;
}

void orderDeviceContainers(std::vector<ContainerDisplayData>& containers, bool allContainers)
{
    std::vector<size_t> own(containers.size());
    std::iota(own.begin(), own.end(), size_t(0));
    applyOrder(containers.begin(), colourBySize(containers, std::move(own), allContainers));
}

std::vector<ContainerDisplayData> buildContainerDisplayData(const DriverClient& client,
                                                            const std::vector<DeviceDisplayData>& inView,
                                                            bool allContainers,
                                                            std::vector<ContainerDisplayData> storage,
                                                            ContainerReadOrder* readOrder)
{
    // One list for every device, sized once: the records are never moved to grow it.
    std::vector<std::vector<std::string>> guids;
    size_t count = 0;
    for (const auto& device : inView) {
        guids.push_back(containerGUIDs(client, device));
        count += guids.back().size();
    }
    // The containers in the order their records are written: where the last build put them when
    // it read the same lists, else the driver client's. Which order makes no difference to the
    // result, only to how many records the ordering below has to move.
    using Place = ContainerReadOrder::Place;
    std::vector<Place> reading;
    if (readOrder && readOrder->guids == guids) {
        reading = std::move(readOrder->order);
    } else {
        reading.reserve(count);
        for (size_t d = 0; d < guids.size(); ++d)
            for (size_t j = 0; j < guids[d].size(); ++j)
                reading.push_back({d, j});
    }
    // The old records stay to be written over: their strings and lists keep their room.
    std::vector<ContainerDisplayData> all = std::move(storage);
    all.reserve(count);
    size_t used = 0;
    constexpr size_t kHidden = size_t(-1);
    std::vector<std::vector<size_t>> slotOf(guids.size());
    for (size_t d = 0; d < guids.size(); ++d)
        slotOf[d].assign(guids[d].size(), kHidden);
    std::vector<Place> placeOf;
    placeOf.reserve(count);
    for (const Place& p : reading)
        if (writeContainer(client, inView[p.device], guids[p.device][p.index], all, used)) {
            slotOf[p.device][p.index] = used - 1;
            placeOf.push_back(p);
        }
    all.erase(all.begin() + std::ptrdiff_t(used), all.end());
    // Each device's records by size, largest first, coloured by that place; then all of them in
    // that sequence sorted by name. Both orders are found on indices and the records are moved at
    // most once, to their final places: not at all when they were written where the last build
    // put them and that order still holds.
    std::vector<size_t> sequence;
    sequence.reserve(used);
    for (size_t d = 0; d < guids.size(); ++d) {
        std::vector<size_t> own;
        own.reserve(slotOf[d].size());
        for (size_t slot : slotOf[d])
            if (slot != kHidden)
                own.push_back(slot);
        const auto bySize = colourBySize(all, std::move(own), allContainers);
        sequence.insert(sequence.end(), bySize.begin(), bySize.end());
    }
    std::stable_sort(sequence.begin(), sequence.end(), [&](size_t a, size_t b) { return all[a].name < all[b].name; });
    if (readOrder) {
        // The next build writes each listed container where it ends up now, the hidden ones last.
        readOrder->order.clear();
        readOrder->order.reserve(reading.size());
        for (size_t slot : sequence)
            readOrder->order.push_back(placeOf[slot]);
        for (const Place& p : reading)
            if (slotOf[p.device][p.index] == kHidden)
                readOrder->order.push_back(p);
        readOrder->guids = std::move(guids);
    }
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
