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
#include <numeric>
#include <utility>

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

// Gives the field the value where the two differ, and says whether it did: a record written
// over the same container's record of the last build compares each field as it is written, and
// so tells whether the row changed without a second pass over both lists.
template <class T, class V>
bool update(T& field, V&& value)
{
    if (field == value)
        return false;
    field = std::forward<V>(value);
    return true;
}

// Writes one container's record into list[used], advancing used, unless the container is
// hidden (list[used] is then left as it was). A record already there (a list of an earlier
// refresh) is written over field by field, so that its copied strings and lists keep their room;
// past the end a record is made in place. Every field but the colours, which the ordering gives,
// is written. `changed` is set when a field differed from what list[used] held, or the record
// is new.
bool writeContainer(const DriverClient& client, const DeviceDisplayData& device, const std::string& nguid,
                    std::vector<ContainerDisplayData>& list, size_t& used, bool& changed)
{
    const std::string& fguid = device.deviceGUID;
    std::optional<NSInfo> nsInfo = client.getNSInfoForContainer(fguid, nguid);
    if (nsInfo && nsInfo->hidden == true)
        return false;
    // Every value is read before any is compared: the getters run one after another, as they
    // share most of their code.
    const bool readOnly = client.isContainerReadOnly(fguid, nguid);
    std::optional<std::string> type = client.getTypeForContainer(fguid, nguid);
    std::string diskId = client.getDiskIDForContainer(fguid, nguid);
    std::map<std::string, std::string> hostnames = client.getHostsForContainer(fguid, nguid, false, {});
    std::optional<FaultInfo> faults = client.getFaultsForContainer(fguid, nguid);
    const StorageBusyState busyState = client.isContainerBusy(fguid, nguid);
    const bool added = used == list.size();
    ContainerDisplayData& c = added ? list.emplace_back() : list[used];
    bool differs = added;
    differs |= update(c.nsInfo, std::move(nsInfo));
    differs |= update(c.device, device);
    differs |= update(c.nguid, nguid);
    differs |= update(c.name, containerName(c.nsInfo, nguid));
    differs |= update(c.size, c.nsInfo ? c.nsInfo->lsize.value_or(0) : 0);
    differs |= update(c.readOnly, readOnly);
    differs |= update(c.type, std::move(type));
    differs |= update(c.diskId, std::move(diskId));
    differs |= update(c.hostnames, std::move(hostnames));
    differs |= update(c.faults, std::move(faults));
    differs |= update(c.busyState, busyState);
    changed |= differs;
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
// `changed` is set when a record's colours differed.
std::vector<size_t> colourBySize(std::vector<ContainerDisplayData>& all, std::vector<size_t> bySize, bool allContainers,
                                 bool& changed)
{
    std::stable_sort(bySize.begin(), bySize.end(), [&](size_t a, size_t b) { return all[a].size > all[b].size; });
    for (size_t n = 0; n < bySize.size(); ++n) {
        ContainerDisplayData& c = all[bySize[n]];
        // Copied into the row's own list where the device's pair is taken: a choice between the two
        // would first make a copy of that pair to move in.
        if (allContainers)
            changed |= update(c.colorGradient, c.device.deviceGradient);
        else
            changed |= update(c.colorGradient, kit::containerGradient(n, false));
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
    bool changed = false;
    for (const std::string& nguid : guids)
        writeContainer(client, device, nguid, list, used, changed);
    return list;
}

void orderDeviceContainers(std::vector<ContainerDisplayData>& containers, bool allContainers)
{
    std::vector<size_t> own(containers.size());
    std::iota(own.begin(), own.end(), size_t(0));
    bool changed = false;
    applyOrder(containers.begin(), colourBySize(containers, std::move(own), allContainers, changed));
}

namespace {

using Place = ContainerReadOrder::Place;

// The lists of container GUIDs of the devices in view, and how many they hold together.
std::vector<std::vector<std::string>> readGUIDs(const DriverClient& client, const std::vector<DeviceDisplayData>& inView,
                                                size_t& count)
{
    std::vector<std::vector<std::string>> guids;
    count = 0;
    for (const auto& device : inView) {
        guids.push_back(containerGUIDs(client, device));
        count += guids.back().size();
    }
    return guids;
}

// Every container of the lists in the driver client's order.
std::vector<Place> driverOrder(const std::vector<std::vector<std::string>>& guids, size_t count)
{
    std::vector<Place> reading;
    reading.reserve(count);
    for (size_t d = 0; d < guids.size(); ++d)
        for (size_t j = 0; j < guids[d].size(); ++j)
            reading.push_back({d, j});
    return reading;
}

struct Written {
    std::vector<ContainerDisplayData> rows;
    // A record was written differently from what the list held at its place, or moved, added or
    // dropped. When it is false the rows are exactly the list that was written over.
    bool changed = false;
};

// The rows, written over `all` with the containers read in the order `reading` gives (places in
// `guids`); `readOrder`, when given, receives the order for the next build.
Written writeRows(const DriverClient& client, const std::vector<DeviceDisplayData>& inView, bool allContainers,
                  std::vector<ContainerDisplayData> all, std::vector<std::vector<std::string>> guids,
                  const std::vector<Place>& reading, ContainerReadOrder* readOrder)
{
    Written written;
    const size_t held = all.size();
    // The old records stay to be written over: their strings and lists keep their room. The list
    // is sized once, so the records are never moved to grow it.
    all.reserve(reading.size());
    size_t used = 0;
    constexpr size_t kHidden = size_t(-1);
    std::vector<std::vector<size_t>> slotOf(guids.size());
    for (size_t d = 0; d < guids.size(); ++d)
        slotOf[d].assign(guids[d].size(), kHidden);
    std::vector<Place> placeOf;
    placeOf.reserve(reading.size());
    for (const Place& p : reading)
        if (writeContainer(client, inView[p.device], guids[p.device][p.index], all, used, written.changed)) {
            slotOf[p.device][p.index] = used - 1;
            placeOf.push_back(p);
        }
    written.changed |= used != held;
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
        const auto bySize = colourBySize(all, std::move(own), allContainers, written.changed);
        sequence.insert(sequence.end(), bySize.begin(), bySize.end());
    }
    std::stable_sort(sequence.begin(), sequence.end(), [&](size_t a, size_t b) { return all[a].name < all[b].name; });
    for (size_t i = 0; i < sequence.size() && !written.changed; ++i)
        written.changed = sequence[i] != i;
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
    written.rows = std::move(all);
    return written;
}

}  // namespace

std::vector<ContainerDisplayData> buildContainerDisplayData(const DriverClient& client,
                                                            const std::vector<DeviceDisplayData>& inView,
                                                            bool allContainers)
{
    size_t count = 0;
    auto guids = readGUIDs(client, inView, count);
    const auto reading = driverOrder(guids, count);
    return writeRows(client, inView, allContainers, {}, std::move(guids), reading, nullptr).rows;
}

ContainerRows rebuildContainerDisplayData(const DriverClient& client, const std::vector<DeviceDisplayData>& inView,
                                          bool allContainers, std::optional<std::vector<ContainerDisplayData>>& last,
                                          std::vector<ContainerDisplayData> storage, ContainerReadOrder& readOrder)
{
    size_t count = 0;
    auto guids = readGUIDs(client, inView, count);
    if (last && readOrder.guids == guids) {
        // The same containers as the last build: each record is written over its own last one
        // (the rows' order of last time is the reading order), so the fields' comparisons and
        // whether a record moved tell all that changed.
        const std::vector<Place> reading = std::move(readOrder.order);
        Written written = writeRows(client, inView, allContainers, std::move(*last), std::move(guids), reading, &readOrder);
        last->clear();
        return {std::move(written.rows), written.changed};
    }
    // Other containers, or read in another order: the rows are written over the spare list in
    // the driver client's order and compared with the last ones whole.
    const auto reading = driverOrder(guids, count);
    Written written = writeRows(client, inView, allContainers, std::move(storage), std::move(guids), reading, &readOrder);
    const bool changed = !last || *last != written.rows;
    return {std::move(written.rows), changed};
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
