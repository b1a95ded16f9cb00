/*
 * Drives three device settings of the panel: battery with its tracking information, activity
 * indicator and label light. The models load their value from the hardware configuration, show a
 * toggle's new value at once through changed(), and then write it to the device in a coroutine.
 * Battery writes wait on a timer so that quick changes collapse into one; the other two start
 * immediately. The coroutines hold a shared pointer to their model, so it outlives the waits, and
 * failed writes are logged.
 */
#include "ui/status/SettingPanelModels.h"

#include "driverclient/DriverClient.h"
#include "foundation/L10n.h"
#include "foundation/logger/Logger.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

namespace quiven {

namespace {

// With "Battery" and true the line reads "Set Tessuk Battery to true failed: " followed by the
// error's text.
std::string failureLine(const char* setting, bool value, const LocalizedError& error)
{
    return std::string("Set Tessuk ") + setting + " to " + (value ? "true" : "false") + " failed: " + error.localizedDescription();
}

}  // namespace

QString ChargingState::text() const
{
    if (!value_)
        return QString::fromStdString(L10n::text("Not Charging", "Not Charging", ""));
    return QString::fromStdString(L10n::text("%d%% Charging", "%d%% Charging", "", {*value_}));
}

PanelTimer mainQueueTimer()
{
    return [](std::chrono::milliseconds delay, std::function<void()> action) {
        // The application object is the context: the action runs in its thread and is dropped if
        // that object is destroyed first. The precise timer type keeps the delay to millisecond
        // accuracy.
        QTimer::singleShot(delay, Qt::PreciseTimer, QCoreApplication::instance(), std::move(action));
    };
}

// ---- battery and tracking

std::shared_ptr<TrackingStatusViewModel> TrackingStatusViewModel::make(std::shared_ptr<DriverClient> driverClient,
                                                                       std::string currentDevice)
{
    // The methods call shared_from_this(), which needs a shared owner, so the model is created
    // straight into a shared_ptr.
    return std::shared_ptr<TrackingStatusViewModel>(new TrackingStatusViewModel(std::move(driverClient), std::move(currentDevice)));
}

QCoro::Task<void> TrackingStatusViewModel::loadInitialState()
{
    auto self = shared_from_this();
    co_await refresh();
    // Set after the refresh, whatever it found. Until then batteryToggleChanged() shows a change
    // but does not write it.
    didLoadBatteryState_ = true;
}

QCoro::Task<void> TrackingStatusViewModel::refresh()
{
    auto self = shared_from_this();
    Pending pending(pending_);
    if (!loadBatteryOption()) {
        // The option is unknown: nothing is read from the device and nothing is claimed about it.
        clearRadio();
        changed();
        co_return;
    }
    // The radio is asked only with the battery option on; refreshRadioInfo() then reports the
    // change through apply(). With the option off, the radio values are reset here without a
    // device read.
    if (isBatteryOn_) {
        co_await refreshRadioInfo();
        co_return;
    }
    clearRadio();
    changed();
}

bool TrackingStatusViewModel::loadBatteryOption()
{
    const auto hwconf = driverClient ? driverClient->getHWConfForDevice(currentDevice) : std::nullopt;
    // Returns false with isBatteryOn_ untouched, which refresh() takes as unknown. A record that
    // lacks the battery field is different: it counts as off and gives true.
    if (!hwconf)
        return false;
    isBatteryOn_ = hwconf->battery.value_or(false);
    changed();
    return true;
}

QCoro::Task<void> TrackingStatusViewModel::refreshRadioInfo()
{
    auto self = shared_from_this();
    Pending pending(pending_);
    // Stays empty without a client as well as after a failed read; apply() resets the radio values
    // for both.
    std::optional<LogBLEInfo> info;
    if (driverClient) {
        // A failed read shows as no information.
        auto result = co_await driverClient->refreshBLEInfoForDevice(currentDevice);
        if (result)
            info = std::move(*result);
    }
    apply(info);
}

// Does not call changed(); the callers do so afterwards, so observers are told once, with the
// values reset together.
void TrackingStatusViewModel::clearRadio()
{
    chargingState_ = ChargingState::notCharging();
    isPaired_ = false;
    batteryFaults_.clear();
}

void TrackingStatusViewModel::apply(const std::optional<LogBLEInfo>& bleInfo)
{
    if (!bleInfo) {
        clearRadio();
        changed();
        return;
    }
    isPaired_ = bleInfo->pair.value_or(false);
    // Faults are read again along with each successful radio read, before the single changed() at
    // the end.
    loadBatteryFaults();
    const auto& battery = bleInfo->battery;
    // A charging battery without a known level shows as not charging, since the charging text
    // needs the number.
    if (battery && battery->charging.value_or(false) && battery->charge)
        chargingState_ = ChargingState::charging(*battery->charge);
    else
        chargingState_ = ChargingState::notCharging();
    changed();
}

void TrackingStatusViewModel::loadBatteryFaults()
{
    // Emptied first, so that an unknown fault dictionary leaves no faults from an earlier read.
    batteryFaults_.clear();
    const auto faults = driverClient ? driverClient->getFaultsForDevice(currentDevice) : std::nullopt;
    if (!faults)
        return;
    for (const auto& [key, fault] : *faults)
        if (fault.visible.value_or(false) && fault.fru == std::optional<std::string>("Battery"))
            batteryFaults_.push_back(fault);
}

void TrackingStatusViewModel::batteryToggleChanged(bool from, bool to)
{
    isBatteryOn_ = to;
    changed();
    // The new value is already shown at this point; just the write is held back until the initial
    // load is over.
    if (!didLoadBatteryState_)
        return;
    scheduleBatteryWrite(to, from);
}

void TrackingStatusViewModel::scheduleBatteryWrite(bool value, bool revertTo)
{
    // Each change takes the next number. Switching on and then off within writeDelay gives 1 and
    // 2: the first timer finds 2 and gives up, the second matches and writes off.
    const uint64_t generation = ++batteryWriteGeneration_;
    // Counted by hand because the wait ends in a callback and not in this scope. The callback
    // lowers the count before its generation check, so a replaced write is uncounted too.
    ++pending_;
    // The timer's action owns the model, so a waiting write is still made if the other owners let
    // go of it meanwhile.
    auto self = shared_from_this();
    timer(writeDelay, [self, generation, value, revertTo] {
        --self->pending_;
        // A later change replaced this one while it waited.
        if (generation != self->batteryWriteGeneration_)
            return;
        self->runBatteryWrite(value, revertTo);
    });
}

QCoro::Task<void> TrackingStatusViewModel::runBatteryWrite(bool value, bool revertTo)
{
    auto self = shared_from_this();
    Pending pending(pending_);
    if (co_await writeBattery(value))
        co_return;
    // Put back as shown, not written.
    isBatteryOn_ = revertTo;
    changed();
}

// Reports success as a bool and logs a failure, but leaves the shown value alone; putting it back
// is up to runBatteryWrite().
QCoro::Task<bool> TrackingStatusViewModel::writeBattery(bool value)
{
    auto self = shared_from_this();
    Pending pending(pending_);
    auto result = co_await driverClient->setBatteryOfDevice(currentDevice, value);
    if (result)
        co_return true;
    Logger::shared().logError(failureLine("Battery", value, result.error()), LogCategory::general);
    co_return false;
}

// ---- activity indicator

std::shared_ptr<ActivityStatusModel> ActivityStatusModel::make(std::shared_ptr<DriverClient> driverClient, std::string currentDevice)
{
    return std::shared_ptr<ActivityStatusModel>(new ActivityStatusModel(std::move(driverClient), std::move(currentDevice)));
}

void ActivityStatusModel::loadActivityState()
{
    const auto hwconf = driverClient ? driverClient->getHWConfForDevice(currentDevice) : std::nullopt;
    // Without a record the shown value stays as it was; a record without the field counts as off.
    if (!hwconf)
        return;
    isActivityOn_ = hwconf->activity.value_or(false);
    changed();
}

void ActivityStatusModel::activityToggleChanged(bool to)
{
    isActivityOn_ = to;
    changed();
    // Started at once and not awaited, with no delay and no merging of quick changes as the
    // battery has.
    writeActivity(to);
}

QCoro::Task<void> ActivityStatusModel::writeActivity(bool value)
{
    auto self = shared_from_this();
    Pending pending(pending_);
    auto result = co_await driverClient->setActivityOfDevice(currentDevice, value);
    // There is no previous value at hand here, so a failure is logged and the shown value stays.
    if (!result)
        Logger::shared().logError(failureLine("Activity", value, result.error()), LogCategory::general);
}

// ---- label light

std::shared_ptr<SidelightStatusModel> SidelightStatusModel::make(std::shared_ptr<DriverClient> driverClient, std::string currentDevice)
{
    return std::shared_ptr<SidelightStatusModel>(new SidelightStatusModel(std::move(driverClient), std::move(currentDevice)));
}

void SidelightStatusModel::loadSidelightState()
{
    const auto hwconf = driverClient ? driverClient->getHWConfForDevice(currentDevice) : std::nullopt;
    if (!hwconf)
        return;
    isSidelightOn_ = hwconf->sidelight.value_or(false);
    changed();
}

void SidelightStatusModel::sidelightToggleChanged(bool from, bool to)
{
    isSidelightOn_ = to;
    changed();
    // The old value goes along, so that writeSidelight() can restore it after a failure.
    writeSidelight(to, from);
}

QCoro::Task<void> SidelightStatusModel::writeSidelight(bool value, bool previous)
{
    auto self = shared_from_this();
    Pending pending(pending_);
    auto result = co_await driverClient->setSidelightOfDevice(currentDevice, value);
    if (result)
        co_return;
    Logger::shared().logError(failureLine("Sidelight", value, result.error()), LogCategory::general);
    // From off to on with a failed write, `previous` is false and the light shows as off again.
    // The direct assignment avoids the second write that sidelightToggleChanged() would start.
    isSidelightOn_ = previous;
    changed();
}

}  // namespace quiven
