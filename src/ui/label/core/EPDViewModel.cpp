// The Label tab's model: the devices, the selection and the layouts. The update, the display and
// the revert are in EPDViewModelUpdate.cpp.
#include "ui/label/core/EPDViewModel.h"

#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "foundation/logger/Logger.h"
#include "foundation/preferences/Preferences.h"
#include "label/service/EPDLayoutService.h"
#include "platform/dispatch/Dispatch.h"

#include <algorithm>

namespace quiven {

using platform::dispatch::Queue;

// The model must be held by a shared_ptr from the start: its callbacks and coroutines call
// shared_from_this().
std::shared_ptr<EPDViewModel> EPDViewModel::create(const std::shared_ptr<DriverClient>& dataSource)
{
    return std::shared_ptr<EPDViewModel>(new EPDViewModel(dataSource));
}

// The default runner posts delayed blocks to the main queue. The client is kept only weakly, so
// each use locks it first and copes with its absence.
EPDViewModel::EPDViewModel(const std::shared_ptr<DriverClient>& dataSource)
    : epdLayoutService_(EPDLayoutService::create()),
      delayedRunner_([](std::chrono::milliseconds delay, std::function<void()> block) {
          Queue::main().asyncAfter(delay, std::move(block));
      })
{
    dataSource_ = dataSource ? dataSource->handle() : std::weak_ptr<DriverClient>();
}

double EPDViewModel::writeProgress() const
{
    // Both counts become double before the division, so 3 grids written of 4 give 0.75 and not 0.
    return double(completedGridWriteCount()) / double(allEPDGridIDs().size());
}

std::string EPDViewModel::selectedDeviceName() const
{
    const auto fguid = selectedDevice();
    if (fguid) {
        auto it = devicesAvailable_.find(*fguid);
        if (it != devicesAvailable_.end())
            return it->second;
    }
    return noDeviceTitle();
}

const std::string& EPDViewModel::noDeviceTitle()
{
    // Looked up on the first call and kept from then on, which also keeps the returned reference
    // valid.
    static const std::string title = L10n::text("NO_DEVICE_DETECTED_TITLE", "No device detected", "");
    return title;
}

std::optional<DeviceType> EPDViewModel::selectedDeviceType() const
{
    const auto fguid = selectedDevice();
    if (!fguid)
        return std::nullopt;
    auto it = deviceTypes_.find(*fguid);
    if (it == deviceTypes_.end())
        return std::nullopt;
    return it->second;
}

void EPDViewModel::addDriverCallback()
{
    auto client = dataSource_.lock();
    if (!client)
        return;
    // The callback holds the model strongly, so the model lives at least as long as the callback
    // is registered; removeDriverCallback() with the same name ends that.
    client->addCallback(callbackName, [self = shared_from_this()](DriverChange change) {
        self->driverClientChanged(change);
    });
}

void EPDViewModel::removeDriverCallback()
{
    if (auto client = dataSource_.lock())
        client->removeCallback(callbackName);
}

void EPDViewModel::driverClientChanged(DriverChange)
{
    // The kind of change is ignored: each one leads to a full reread, moved to the main queue
    // because refreshDevices() asserts that it runs there.
    Queue::main().async([self = shared_from_this()] { self->refreshDevices(); });
}

void EPDViewModel::refreshDevices()
{
    Queue::main().assertCurrent();
    ++refreshCount_;
    auto client = dataSource_.lock();
    const std::vector<std::string> connected = client ? client->connectedDevices() : std::vector<std::string>{};
    if (connected.empty()) {
        devicesAvailable_.clear();
        deviceTypes_.clear();
        displayOrder_ = std::vector<DisplayData>{};
        // Clearing the selection also raises the load generation and resets layouts and grids, so
        // a load still under way drops its result.
        setSelectedDevice(std::nullopt);
        selectedLayoutIndex_ = std::nullopt;
        clearChanges();
        return;
    }
    std::map<std::string, std::string> names;
    std::map<std::string, DeviceType> types;
    std::vector<DisplayData> rows;
    for (const auto& fguid : connected) {
        // Gone between the list and this question.
        const std::optional<DeviceType> type = client->getDeviceTypeForDevice(fguid);
        if (!type)
            continue;
        const std::string name = deviceName(client->getHWConfForDevice(fguid), client->getFWInfoForDevice(fguid), fguid);
        names[fguid] = name;
        types[fguid] = *type;
        rows.push_back(DisplayData{fguid, name, *type});
    }
    // Taken before the sort, so the fallback selection follows the client's order and not the
    // shown one: with "B" and "A" connected in that order, the list shows A first but B is
    // selected. It is empty when no device reported a type.
    const std::optional<std::string> first = rows.empty() ? std::nullopt : std::optional(rows.front().deviceGUID);
    // Devices of the same name keep the client's order among themselves.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const DisplayData& a, const DisplayData& b) { return a.deviceName < b.deviceName; });
    devicesAvailable_ = std::move(names);
    deviceTypes_ = std::move(types);
    displayOrder_ = rows;

    // The launch device from the preferences wins over the first one, but only if it is among the
    // devices just listed.
    const std::optional<std::string> launch = Preferences::quivenLaunchDevice().wrappedValue();
    if (launch && devicesAvailable_.count(*launch)) {
        setSelectedDevice(launch);
        return;
    }
    setSelectedDevice(first);
}

void EPDViewModel::selectDevice(std::optional<std::string> fguid)
{
    setSelectedDevice(std::move(fguid));
}

void EPDViewModel::setSelectedDevice(std::optional<std::string> fguid)
{
    // Read before the assignment, since selectionChanged() compares the old value with the new
    // one.
    const std::optional<std::string> previous = selectedDevice();
    selectedDevice_ = fguid;
    selectionChanged(previous, fguid);
}

void EPDViewModel::selectionChanged(const std::optional<std::string>& previous, const std::optional<std::string>& current)
{
    // Comes before the comparison below, so selecting nothing resets the model even if nothing was
    // selected before.
    if (!current) {
        ++loadGeneration_;
        viewState_ = ViewState::noDevice;
        resetAll();
        return;
    }
    // A refresh that ends on the same device stops here and so neither reloads its layouts nor
    // drops unsaved changes.
    if (current == previous)
        return;
    auto client = dataSource_.lock();
    if (!client)
        return;
    // Outdates every load started for an earlier selection, also when the new device turns out to
    // be unsupported and starts none.
    ++loadGeneration_;
    if (!isSelectedDeviceSupported()) {
        viewState_ = ViewState::unsupportedDevice;
        resetAll();
        return;
    }
    // Unlike resetAll(), this leaves the layout service's grids alone; the load that follows asks
    // the service anew.
    clearChanges();
    reset();
    viewState_ = ViewState::loading;
    // Not kept: it holds the model and the client until it ends.
    loadSelectedDevice(shared_from_this(), *current, client, loadGeneration_);
}

// The arguments are taken by value so that the coroutine owns them: the caller's references may be
// gone by the time it resumes.
QCoro::Task<void> EPDViewModel::loadSelectedDevice(std::shared_ptr<EPDViewModel> self, std::string fguid,
                                                   std::shared_ptr<DriverClient> client, uint64_t generation)
{
    // Loads run one after another. Every way out from here must call endDeviceTurn(), or those
    // waiting would never be resumed.
    co_await self->deviceTurn();
    if (generation != self->loadGeneration_) {
        // Another device was chosen while this one waited.
        self->endDeviceTurn();
        co_return;
    }
    auto loading = self->loadLayouts(fguid, client);
    auto loaded = co_await std::move(loading);
    // Asked again because the selection can change during the load. If device A started as
    // generation 5 and B was then chosen as 6, A's layouts are dropped here.
    if (generation != self->loadGeneration_) {
        self->endDeviceTurn();
        co_return;
    }
    if (!loaded) {
        Logger::shared().logError("failed to load layout files for " + fguid + ": " + loaded.error().localizedDescription(),
                               LogCategory::epd);
        self->viewState_ = ViewState::noDevice;
        self->endDeviceTurn();
        co_return;
    }
    // Neither updatePreviews() nor selectLayout() awaits anything, so the selection cannot change
    // on this queue before the state becomes ready, and no further check is needed.
    self->layouts_ = std::move(*loaded);
    auto previews = self->updatePreviews();
    co_await std::move(previews);
    // No force is needed: reset() emptied the selected index, so 0 counts as a new choice. With no
    // layouts the call returns without selecting.
    auto selecting = self->selectLayout(0, false);
    co_await std::move(selecting);
    self->viewState_ = ViewState::ready;
    self->endDeviceTurn();
}

QCoro::Task<std::expected<EPDViewModel::Layouts, LocalizedError>> EPDViewModel::loadLayouts(
    std::string fguid, std::shared_ptr<DriverClient> client)
{
    auto self = shared_from_this();
    auto service = epdLayoutService_;
    auto loading = service->loadLayouts(fguid, client);
    Layouts layouts = co_await std::move(loading);
    // The fault hook, if set, is asked only after the service has finished; an error from it
    // replaces the loaded layouts, and an empty answer lets them through.
    if (loadFault_)
        if (auto fault = loadFault_(fguid))
            co_return std::unexpected(*fault);
    co_return layouts;
}

void EPDViewModel::endDeviceTurn()
{
    if (deviceWorkWaiting_.empty()) {
        deviceWorkBusy_ = false;
        return;
    }
    // The turn passes straight to the next in line, from a fresh main-queue block so that the
    // one ending returns first.
    std::coroutine_handle<> next = deviceWorkWaiting_.front();
    deviceWorkWaiting_.pop_front();
    // Stays set because the turn is handed over and not given up; it is cleared only when nobody
    // waits.
    deviceWorkBusy_ = true;
    Queue::main().async([next] { next.resume(); });
}

QCoro::Task<void> EPDViewModel::selectLayout(std::optional<int> index, bool force)
{
    // Keeps the model alive for as long as the coroutine runs.
    auto self = shared_from_this();
    if (!index)
        co_return;
    if (index == selectedLayoutIndex() && !force)
        co_return;
    const Layouts& serviceLayouts = epdLayoutService_->layouts();
    // An index outside the service's list leaves the present selection and its change marks
    // untouched.
    if (*index < 0 || size_t(*index) >= serviceLayouts.size())
        co_return;
    // Must come before the index is replaced, because the mark belongs to the layout being left.
    if (hasChanges() && selectedLayoutIndex())
        changedLayoutIndices_.insert(*selectedLayoutIndex());
    selectedLayoutIndex_ = index;
    const std::shared_ptr<EPDLayout> layout = serviceLayouts[size_t(*index)];
    epdLayoutService_->loadLayout(*layout);
    Grids grids = layout->grids;
    // Only the copy is sorted; the layout keeps its own order.
    std::stable_sort(grids.begin(), grids.end(), [](const auto& a, const auto& b) { return a->fileName < b->fileName; });
    epdGrids_ = grids;
    selectedLayout_ = layout;
    // Restores the mark of the layout entered. After a change in layout 0, going to an unchanged
    // layout 2 gives false, and coming back to 0 gives true again.
    hasChanges_ = changedLayoutIndices_.count(*index) > 0;
}

void EPDViewModel::markLayoutChanged()
{
    const auto index = selectedLayoutIndex();
    if (!index)
        return;
    // Set and flag are changed together: the set remembers the layout across switches, the flag
    // describes the one shown.
    changedLayoutIndices_.insert(*index);
    hasChanges_ = true;
}

void EPDViewModel::clearChanges()
{
    changedLayoutIndices_.clear();
    hasChanges_ = false;
}

void EPDViewModel::resetAll()
{
    clearChanges();
    reset();
    epdLayoutService_->clearGrids();
}

// Leaves the selected device and the change marks alone; callers that want the marks gone call
// clearChanges() themselves.
void EPDViewModel::reset()
{
    layouts_.clear();
    epdGrids_ = Grids{};
    epdGridsImg_.clear();
    selectedLayout_ = nullptr;
    selectedLayoutIndex_ = std::nullopt;
    setCompletedGridWriteCount(0);
    isUpdating_ = false;
}

// Compares names, not objects, so a different object of the same name matches; with duplicates the
// first index is returned.
std::optional<int> EPDViewModel::indexOfLayout(const EPDLayout& layout) const
{
    for (size_t i = 0; i < layouts_.size(); ++i)
        if (layouts_[i]->name == layout.name)
            return int(i);
    return std::nullopt;
}

QCoro::Task<void> EPDViewModel::updatePreviews()
{
    auto self = shared_from_this();
    // A copy of the list, so the loop does not depend on layouts_ staying unchanged.
    const Layouts layouts = layouts_;
    for (const auto& layout : layouts) {
        // The preview of a layout is its first grid with the busy ID; a layout without one gets no
        // picture.
        auto busy = std::find_if(layout->grids.begin(), layout->grids.end(),
                                 [](const auto& g) { return g->gridID == EPDGridID::busy; });
        if (busy == layout->grids.end())
            continue;
        // A failed render leaves an earlier picture in place, whereas bytes that do not decode to
        // an image remove it below.
        const std::optional<EPDLayoutService::Bytes> bytes = epdLayoutService_->render(**busy);
        if (!bytes)
            continue;
        QImage image = QImage::fromData(bytes->data(), int(bytes->size()));
        if (image.isNull())
            epdGridsImg_.erase(layout->name);
        else
            epdGridsImg_[layout->name] = image;
    }
    co_return;
}

}  // namespace quiven
