// The Label tab's model: the attached devices by name, the one whose label is shown, its layouts
// (the one read from the device first, then the built-in ones) with a preview each, the selected
// layout with its grids, which layouts carry unsaved edits, and the update that writes the edited
// grids to the device, shows them there and reads them back.
//
// Main thread. Every device read and write of the model goes through its own layout service, and
// one at a time: a load, a display, a revert and each save (its declarations write, then its grid
// write) wait for the work before them, so that two saves never write declarations over each
// other and a late load cannot overwrite the renderer of the device chosen after it. Each task
// holds the model and the driver client it started with until it ends.
#pragma once

#include "deviceapi/DriverChange.h"
#include "deviceapi/LocalizedError.h"
#include "foundation/DeviceType.h"
#include "label/service/EPDGrid.h"
#include "label/service/EPDGridID.h"
#include "label/service/EPDJSONValue.h"
#include "label/service/EPDLayout.h"
#include "platform/combine/AnyPublisher.h"
#include "platform/combine/Published.h"

#include <QCoroTask>
#include <QtGui/QImage>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quiven {

class DriverClient;
class EPDLayoutService;

class EPDViewModel : public std::enable_shared_from_this<EPDViewModel> {
public:
    static constexpr const char* callbackName = "EPDViewModel";

    enum class ViewState { noDevice, unsupportedDevice, loading, ready };

    // One row of the device picker.
    struct DisplayData {
        std::string deviceGUID;
        std::string deviceName;
        DeviceType deviceType = DeviceType::unknown;
        bool operator==(const DisplayData&) const = default;
    };

    using Layouts = std::vector<std::shared_ptr<EPDLayout>>;
    using Grids = std::vector<std::shared_ptr<EPDGrid>>;
    // Runs the block on the main thread once the delay has passed.
    using DelayedRunner = std::function<void(std::chrono::milliseconds delay, std::function<void()> block)>;
    // Consulted once a layout load has read the device: an error makes the load fail with it.
    using LoadFault = std::function<std::optional<LocalizedError>(const std::string& fguid)>;

    // A model with its own layout service; the driver client is held weakly.
    static std::shared_ptr<EPDViewModel> create(const std::shared_ptr<DriverClient>& dataSource);
    EPDViewModel(const EPDViewModel&) = delete;
    EPDViewModel& operator=(const EPDViewModel&) = delete;

    // ---- published fields
    std::shared_ptr<EPDLayout> selectedLayout() const { return selectedLayout_.get(); }
    platform::combine::AnyPublisher<std::shared_ptr<EPDLayout>> selectedLayoutPublisher() const
    {
        return selectedLayout_.publisher();
    }
    ViewState viewState() const { return viewState_.get(); }
    platform::combine::AnyPublisher<ViewState> viewStatePublisher() const { return viewState_.publisher(); }
    // The grids written in the running update divided by the four label states.
    double writeProgress() const;
    int completedGridWriteCount() const { return completedGridWriteCount_.get(); }
    platform::combine::AnyPublisher<int> completedGridWriteCountPublisher() const
    {
        return completedGridWriteCount_.publisher();
    }
    // Sorted by name.
    std::vector<DisplayData> displayOrder() const { return displayOrder_.get(); }
    platform::combine::AnyPublisher<std::vector<DisplayData>> displayOrderPublisher() const
    {
        return displayOrder_.publisher();
    }
    const std::map<std::string, std::string>& devicesAvailable() const { return devicesAvailable_; }
    const std::map<std::string, DeviceType>& deviceTypes() const { return deviceTypes_; }
    std::optional<std::string> selectedDevice() const { return selectedDevice_.get(); }
    platform::combine::AnyPublisher<std::optional<std::string>> selectedDevicePublisher() const
    {
        return selectedDevice_.publisher();
    }
    // The selected device's name, else "No device detected".
    std::string selectedDeviceName() const;
    static const std::string& noDeviceTitle();
    std::optional<DeviceType> selectedDeviceType() const;
    // Only the portable model carries a label.
    bool isSelectedDeviceSupported() const { return selectedDeviceType() == DeviceType::tessuk; }
    bool isUpdating() const { return isUpdating_.get(); }
    platform::combine::AnyPublisher<bool> isUpdatingPublisher() const { return isUpdating_.publisher(); }
    // The screen's close control of the progress display sets it false: the update is over, and
    // writes of it that finish later are not counted.
    void setIsUpdating(bool updating);
    bool hasChanges() const { return hasChanges_.get(); }
    platform::combine::AnyPublisher<bool> hasChangesPublisher() const { return hasChanges_.publisher(); }
    const std::set<int>& changedLayoutIndices() const { return changedLayoutIndices_; }
    const Layouts& layouts() const { return layouts_; }
    // The selected layout's grids, sorted by file name.
    Grids epdGrids() const { return epdGrids_.get(); }
    platform::combine::AnyPublisher<Grids> epdGridsPublisher() const { return epdGrids_.publisher(); }
    std::optional<int> selectedLayoutIndex() const { return selectedLayoutIndex_.get(); }
    platform::combine::AnyPublisher<std::optional<int>> selectedLayoutIndexPublisher() const
    {
        return selectedLayoutIndex_.publisher();
    }
    // Not published: a new preview alone tells no one.
    const std::map<std::string, QImage>& epdGridsImg() const { return epdGridsImg_; }
    const std::shared_ptr<EPDLayoutService>& epdLayoutService() const { return epdLayoutService_; }

    // ---- devices and layouts
    // The change callback "EPDViewModel", which holds the model until it is removed.
    void addDriverCallback();
    void removeDriverCallback();
    // On the driver client's queue: a refresh follows on the main thread.
    void driverClientChanged(DriverChange change);
    // Lists the attached devices and chooses the launch device, else the first in the driver
    // client's order.
    void refreshDevices();
    void selectDevice(std::optional<std::string> fguid);
    // Makes the layout at the index the selected one; the same index again only with force. An
    // index outside the layouts does nothing.
    QCoro::Task<void> selectLayout(std::optional<int> index, bool force = false);
    void markLayoutChanged();
    void clearChanges();
    // clearChanges(), reset(), then the renderer forgets every layout's grids.
    void resetAll();
    // Empties the layouts, grids and previews and ends the update; the changes, the devices and
    // the state stay.
    void reset();
    std::optional<int> indexOfLayout(const EPDLayout& layout) const;
    // The busy grid of each layout drawn as its preview, one layout after the other; a layout
    // without one, or whose picture does not come, keeps what it had.
    QCoro::Task<void> updatePreviews();

    // ---- the device's label
    // Writes one grid of an update: the declarations first when the grid carries its own, then
    // the grid. A save while no update runs starts a new one at count 0. A failure is shown as
    // "Error saving changes".
    QCoro::Task<void> save(EPDGridID gridID, EPDJSONValue json);
    // Makes the device show what it holds and reads the layouts back ("Error displaying changes").
    QCoro::Task<void> display();
    // Reads the layouts again and drops every unsaved edit ("Error reverting changes").
    QCoro::Task<void> revert();

    // No device work is running or waiting.
    bool isIdle() const { return !deviceWorkBusy_ && deviceWorkWaiting_.empty(); }
    // How often refreshDevices() has run.
    int refreshCount() const { return refreshCount_; }

    // Replaces the main queue's timer behind the end of an update (tests).
    void setDelayedRunner(DelayedRunner runner) { delayedRunner_ = std::move(runner); }
    // A failure the stand-in cannot be made to give: a layout load that fails after its reads.
    void setLoadFault(LoadFault fault) { loadFault_ = std::move(fault); }

private:
    explicit EPDViewModel(const std::shared_ptr<DriverClient>& dataSource);

    // The turn of one piece of device work; resumed on the main thread.
    struct DeviceTurn {
        EPDViewModel* model;
        bool await_ready() const noexcept { return !model->deviceWorkBusy_; }
        void await_suspend(std::coroutine_handle<> handle) { model->deviceWorkWaiting_.push_back(handle); }
        void await_resume() const noexcept { model->deviceWorkBusy_ = true; }
    };
    DeviceTurn deviceTurn() { return DeviceTurn{this}; }
    void endDeviceTurn();

    void setSelectedDevice(std::optional<std::string> fguid);
    void selectionChanged(const std::optional<std::string>& previous, const std::optional<std::string>& current);
    void setCompletedGridWriteCount(int count);
    QCoro::Task<std::expected<Layouts, LocalizedError>> loadLayouts(std::string fguid,
                                                                    std::shared_ptr<DriverClient> client);
    static QCoro::Task<void> loadSelectedDevice(std::shared_ptr<EPDViewModel> self, std::string fguid,
                                                std::shared_ptr<DriverClient> client, uint64_t generation);
    // The current declarations with the "decl" members of the update's grids laid over them, in
    // state order; none when the declarations are not an object.
    std::optional<EPDJSONValue> mergedDeclarations() const;
    static void alert(const std::string& title, const std::string& message);
    // display() and revert(): the layouts read back under the device's turn; a display first has
    // the device show what it holds.
    enum class ReadBack { display, revert };
    QCoro::Task<void> readBack(ReadBack kind);

    std::weak_ptr<DriverClient> dataSource_;
    platform::combine::Published<std::shared_ptr<EPDLayout>> selectedLayout_{nullptr};
    platform::combine::Published<ViewState> viewState_{ViewState::noDevice};
    platform::combine::Published<int> completedGridWriteCount_{0};
    platform::combine::Published<std::vector<DisplayData>> displayOrder_{std::vector<DisplayData>{}};
    std::map<std::string, std::string> devicesAvailable_;
    std::map<std::string, DeviceType> deviceTypes_;
    platform::combine::Published<std::optional<std::string>> selectedDevice_{std::nullopt};
    platform::combine::Published<bool> isUpdating_{false};
    platform::combine::Published<bool> hasChanges_{false};
    std::set<int> changedLayoutIndices_;
    Layouts layouts_;
    platform::combine::Published<Grids> epdGrids_{Grids{}};
    platform::combine::Published<std::optional<int>> selectedLayoutIndex_{std::nullopt};
    std::map<std::string, QImage> epdGridsImg_;
    std::shared_ptr<EPDLayoutService> epdLayoutService_;

    // The running update: its id, and the "decl" objects of its grids written so far.
    uint64_t updateID_ = 0;
    std::map<EPDGridID, EPDJSONValue::Dictionary> updateDeclarations_;
    // Every selection of a supported device starts a load of a new generation; a load whose
    // generation is no longer the latest is dropped.
    uint64_t loadGeneration_ = 0;
    bool deviceWorkBusy_ = false;
    std::deque<std::coroutine_handle<>> deviceWorkWaiting_;
    int refreshCount_ = 0;
    DelayedRunner delayedRunner_;
    LoadFault loadFault_;
};

}  // namespace quiven
