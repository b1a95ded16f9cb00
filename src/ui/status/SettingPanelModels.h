// The state of the portable model's three setting panels, without widgets: battery and tracking
// (the battery option, the tracker's pairing, the battery's charge and faults), the activity
// indicator and the label light. Each belongs to one device for its whole life.
//
// Only the user's changes of a switch are written to the device. Loads and the put-back after a
// failed write set the value shown without writing it: writing what the switch shows after a
// load would send the activity value on every appearance (off when nothing is cached), echo the
// battery value on every reload, and write the battery option off while a flapping port leaves
// no configuration for a moment. A load that finds no configuration leaves the switch as it is.
//
// Main thread. The owners hold the models by shared pointer; a write under way keeps its model
// alive until it ends, so a change made just before a panel goes is still written.
#pragma once

#include "faults/FaultInfo.h"
#include "logpages/LogBLEInfo.h"

#include <QtCore/QString>

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class DriverClient;

// The battery's charge as the panel shows it: a percentage only while charging.
class ChargingState {
public:
    static ChargingState notCharging() { return ChargingState(); }
    static ChargingState charging(int64_t value) { return ChargingState(value); }

    bool isCharging() const { return value_.has_value(); }
    // The charge while charging.
    const std::optional<int64_t>& value() const { return value_; }
    // "80% Charging" or "Not Charging".
    QString text() const;

    bool operator==(const ChargingState&) const = default;

private:
    ChargingState() = default;
    explicit ChargingState(int64_t value) : value_(value) {}
    std::optional<int64_t> value_;
};

// Runs the action once after the delay, on the main thread. Tests put in a clock of their own.
using PanelTimer = std::function<void(std::chrono::milliseconds delay, std::function<void()> action)>;
PanelTimer mainQueueTimer();

// What all three models share: their device, their driver client, a change callback for the
// view, and a count of their reads and writes under way (which must end before the client goes).
class SettingPanelModel {
public:
    SettingPanelModel(std::shared_ptr<DriverClient> driverClient, std::string currentDevice)
        : driverClient(std::move(driverClient)), currentDevice(std::move(currentDevice))
    {
    }
    virtual ~SettingPanelModel() = default;

    const std::shared_ptr<DriverClient> driverClient;
    const std::string currentDevice;
    // Called after every change of what the panel shows.
    std::function<void()> onChange;
    int pendingOperations() const { return pending_; }

protected:
    void changed() const
    {
        if (onChange)
            onChange();
    }
    // Counts an operation while the guard lives.
    struct Pending {
        explicit Pending(int& count) : count_(count) { ++count_; }
        ~Pending() { --count_; }
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;
        int& count_;
    };
    int pending_ = 0;
};

class TrackingStatusViewModel : public SettingPanelModel, public std::enable_shared_from_this<TrackingStatusViewModel> {
public:
    static constexpr std::chrono::milliseconds writeDelay{250};

    static std::shared_ptr<TrackingStatusViewModel> make(std::shared_ptr<DriverClient> driverClient, std::string currentDevice);

    bool isBatteryOn() const { return isBatteryOn_; }
    bool isPaired() const { return isPaired_; }
    const ChargingState& chargingState() const { return chargingState_; }
    const std::vector<FaultInfo>& batteryFaults() const { return batteryFaults_; }
    bool hasBatteryFault() const { return !batteryFaults_.empty(); }
    bool didLoadBatteryState() const { return didLoadBatteryState_; }

    // The delay before a switch change is written; replace before the first change.
    PanelTimer timer = mainQueueTimer();

    // Each time the panel comes into view: refresh(), after which the switch's changes count.
    QCoro::Task<void> loadInitialState();
    // The battery option from the cached configuration; while it is on, the tracker's page is
    // read anew with the battery faults; while it is off, not paired, not charging, no faults.
    QCoro::Task<void> refresh();
    // False when there is no configuration (the switch is left as it is).
    bool loadBatteryOption();
    QCoro::Task<void> refreshRadioInfo();
    void apply(const std::optional<LogBLEInfo>& bleInfo);
    void loadBatteryFaults();
    // The user's change of the switch: shown at once, written after writeDelay when no later
    // change came (only the last of a burst is written). Ignored before the first load ended.
    void batteryToggleChanged(bool from, bool to);
    void scheduleBatteryWrite(bool value, bool revertTo);
    // Sends the option; false (and logged) when the device did not take it.
    QCoro::Task<bool> writeBattery(bool value);

private:
    using SettingPanelModel::SettingPanelModel;
    QCoro::Task<void> runBatteryWrite(bool value, bool revertTo);
    void clearRadio();

    bool isBatteryOn_ = false;
    bool isPaired_ = false;
    ChargingState chargingState_ = ChargingState::notCharging();
    std::vector<FaultInfo> batteryFaults_;
    bool didLoadBatteryState_ = false;
    // Increased by every scheduled write: a waiting write whose number is no longer the last
    // one was replaced and does not run.
    uint64_t batteryWriteGeneration_ = 0;
};

// The activity indicator: blinks on reads and writes, or stays dimmed. A failed write is logged
// and the switch keeps the user's choice.
class ActivityStatusModel : public SettingPanelModel, public std::enable_shared_from_this<ActivityStatusModel> {
public:
    static std::shared_ptr<ActivityStatusModel> make(std::shared_ptr<DriverClient> driverClient, std::string currentDevice);

    bool isActivityOn() const { return isActivityOn_; }
    // Each time the panel comes into view: the cached configuration's value, not written.
    void loadActivityState();
    // The user's change: shown and written.
    void activityToggleChanged(bool to);
    QCoro::Task<void> writeActivity(bool value);

private:
    using SettingPanelModel::SettingPanelModel;
    bool isActivityOn_ = false;
};

// The label light while connected. A failed write is logged and the switch goes back to what it
// showed before that change, without a write.
class SidelightStatusModel : public SettingPanelModel, public std::enable_shared_from_this<SidelightStatusModel> {
public:
    static std::shared_ptr<SidelightStatusModel> make(std::shared_ptr<DriverClient> driverClient, std::string currentDevice);

    bool isSidelightOn() const { return isSidelightOn_; }
    void loadSidelightState();
    void sidelightToggleChanged(bool from, bool to);
    QCoro::Task<void> writeSidelight(bool value, bool previous);

private:
    using SettingPanelModel::SettingPanelModel;
    bool isSidelightOn_ = false;
};

}  // namespace quiven
