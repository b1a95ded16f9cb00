// The status application's one delegate: its launch, its status item and menu, the keychain
// migrations and update checks it runs by itself, the preferences it follows, and its shutdown.
// It answers the driver client's user-interface requests as a program without windows does.
#pragma once

#include "apps/status/KeychainMigration.h"
#include "apps/status/StatusMenuModel.h"
#include "apps/status/UpdateCheckSchedule.h"
#include "platform/combine/AnyCancellable.h"
#include "platform/defaults/Value.h"

#include <QCoroTask>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QMenu>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QSocketNotifier;

namespace platform::dispatch {
class TimeSource;
class Timer;
}

namespace quiven {
enum class DriverChange;
class LocalizedError;
class VorcastTaskInterface;
struct FaultInfo;
using FaultDictionary = std::map<std::string, FaultInfo>;
class ActionMenuItem;
class DriverClient;
class UserInterface;
class WatchListService;
}  // namespace quiven

namespace quiven::status {

class StatusItem;

class LoginAppDelegate : public QObject {
    Q_OBJECT
public:
    using KeychainMigration = status::KeychainMigration;
    // The status application's own public key with the crash reporter (its DSN's user part).
    static constexpr const char* kCrashReporterKey = "b1d8e60f2c7a43958e0d16b4fa27c3e9";

    struct Options {
        // The process's driver client; none makes the one named "login".
        std::shared_ptr<DriverClient> dataSource;
        std::shared_ptr<const platform::dispatch::TimeSource> clock;
        bool offscreen = false;
        // The pending keychain steps; none takes the application's own.
        std::optional<std::vector<KeychainMigration>> keychainMigrations;
        // The update check each soon and daily check runs; none runs the update flow.
        UpdateCheckSchedule::Check updateCheck;
    };

    static constexpr int64_t USAGE_MENU_ITEM = 2;
    static constexpr int64_t STATUS_MENU_ITEM = 3;

    explicit LoginAppDelegate(Options options);
    ~LoginAppDelegate() override;

    // Blocks the quit signals in the calling thread, so that threads made later inherit it and
    // only the delegate's descriptor hears them. Called first thing in main().
    static void blockQuitSignals();
    // Launches on the event loop's first turn and runs it; SIGTERM and SIGINT shut down and end
    // it with status 0.
    int run();

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // Cancels the timers and waits (bounded) until the watch-list service has stopped.
    QCoro::Task<void> applicationWillTerminate();
    // Shuts down, then ends the event loop with status 0.
    void terminate();

    void updateStatusIcon();
    void refreshLaunchItem(bool signInNeeded);
    void setSignInNeeded(bool needed);
    QCoro::Task<void> refreshSignInState();
    void refreshUpdateItem(std::optional<platform::defaults::Date> updateAvailable);
    void handleDriverError(bool wrongDriver);
    // The device entries from what the driver client knows now.
    void rebuildDeviceMenu();
    // Starts a refresh of the driver client's devices unless one is out; the menu is rebuilt
    // when it ends if it is still open.
    void refreshDevicesForMenu();
    void menuWillOpen();
    void menuDidClose();

    // A device's current faults: the first time a key is seen for the device its logs are
    // captured with reason FAULT, and the keys are remembered once that capture has succeeded,
    // so that a failed capture is made again at the next report. One capture per device at a
    // time; a report while one runs waits for the next. Main thread.
    void reportNewFaults(const std::string& fguid, const std::optional<FaultDictionary>& faults);
    // The devices whose fault capture has not ended yet.
    const std::set<std::string>& faultCapturesInFlight() const { return faultCaptures_; }

    // Periodic telemetry: 60 s after launch and then every four hours of wall-clock time, the
    // sign-in check, a periodic capture of each connected device and the host description and
    // firmware information of each device whose owner agreed to telemetry.
    static constexpr std::chrono::seconds vorcastFirstDelay{60};
    static constexpr std::chrono::seconds vorcastInterval{14400};
    void startVorcastTimer();
    // The timer's handler, on a background queue (never the main thread or the driver queue).
    void vorcastTimerFired();
    // The telemetry upload of one device; returns at once.
    static void vorcastVersionsWithConsent(const std::shared_ptr<DriverClient>& dataSource, const std::string& fguid,
                                           const std::string& correlationID);
    // "<fguid>_<whole seconds since 1970>_PERIODIC_DEVICE".
    static std::string periodicCorrelationID(const std::string& fguid, std::chrono::system_clock::time_point now);
    bool hasVorcastTimer() const { return vorcastTimer_ != nullptr; }
    // The telemetry handler the senders hand their events to; none before it is set up.
    static std::shared_ptr<VorcastTaskInterface> vorcastHandler();

    // Device changes: the driver client's change callback, on its queue; the changes that can
    // alter the devices or their containers run devicesChanged on the main thread.
    void handleDriverChange(DriverChange change);
    // The agent's picture of the devices brought up to date: the watch list told, an update
    // check when the set changed, captures of new devices, first power-on confirmations, the
    // fault badge and reports, the desktop application opened for a new or newly faulted device,
    // and the containers this host should have attached unlocked with what the keychain holds.
    void devicesChanged(DriverChange change);
    // Unlocks and attaches one container the device lists as attached here, by its protection.
    // One attempt per container at a time; one the device refused is not tried again with the
    // same secret until the device returns or the sign-in changes. Main thread.
    void tryAttachContainer(const std::string& fguid, const std::string& nguid);
    // The attach with force off; a failure is logged, and `ended` hears the answer on the
    // driver queue.
    void attachContainer(const std::string& fguid, const std::string& guid, const std::optional<std::string>& password,
                         bool inherited, std::function<void(std::optional<LocalizedError>)> ended = {});
    const std::vector<std::string>& faultedSnapshot() const { return faultedSnapshot_; }
    // The containers whose unlock or attach has not ended yet, as "<fguid>/<nguid>".
    std::set<std::string> attachesInFlight() const;

    void checkForUpdatesSoon();
    void scheduleUpdateTimer(bool enabled, std::optional<platform::defaults::Date> lastCheck);

    void launchQuivenMenuItemClicked();
    void updateMenuItemClicked();
    void launchToUsage(QObject* sender);
    void launchToStatus(QObject* sender);
    void disconnectMenuItemClicked(QObject* sender);
    void disconnectAllMenuItemClicked();

    const std::shared_ptr<DriverClient>& dataSource() const { return dataSource_; }
    StatusItem& statusBarItem() const { return *statusBarItem_; }
    QMenu* statusBarMenu() const { return statusBarMenu_.get(); }
    QAction* launchAppMenuItem() const { return launchAppMenuItem_; }
    QAction* updateMenuItem() const { return updateMenuItem_; }
    QAction* disconnectAllMenuItem() const { return disconnectAllMenuItem_; }
    const std::vector<ActionMenuItem*>& deviceMenuItems() const { return deviceMenuItems_; }
    const std::vector<std::string>& deviceSnapshot() const { return deviceSnapshot_; }
    const std::shared_ptr<WatchListService>& watchListService() const { return watchListService_; }
    const StatusMenuModel& model() const { return model_; }
    const UpdateCheckSchedule& updateSchedule() const { return updates_; }
    // Launch ran to its end (the status item had a button).
    bool launched() const { return launched_; }
    bool terminated() const { return terminated_; }
    // A refresh started by the menu's opening has not ended yet.
    bool refreshing() const { return refreshing_; }

signals:
    void didLaunch();
    // The device entries of the menu were rebuilt.
    void deviceMenuRebuilt();

private:
    void buildMenu();
    QMenu* makeDeviceMenu(QWidget* parent);
    void finishLaunch();
    void handleLoginItemMarker();
    void installQuitSignals();
    std::optional<std::string> senderDevice(QObject* sender) const;
    QCoro::Task<void> captureFaults(std::string fguid, std::vector<std::string> keys);
    struct VorcastContext;
    static void fireVorcast(const std::shared_ptr<VorcastContext>& context);
    void faultCaptureEnded(const std::string& fguid, const std::vector<std::string>& keys, bool succeeded);
    using ContainerKey = std::pair<std::string, std::string>;
    // What an attempt offered the device, as a salted digest that lives only in memory: what a
    // refusal is compared with, never the secret itself.
    std::string offering(const std::string& kind, const std::string& secret) const;
    bool refusedBefore(const ContainerKey& key, const std::string& offered) const;
    void startAttach(const ContainerKey& key, const std::optional<std::string>& password, bool inherited,
                     std::string offered);
    void attachEnded(const ContainerKey& key, const std::string& offered, const std::optional<LocalizedError>& error);
    // The device refused the container with what was offered; the next change tries again only
    // with something else.
    void forgetRefusals(const std::function<bool(const ContainerKey&)>& which);
    static std::vector<uint8_t> freshOfferingSalt();
    // Whether the change can alter the devices, their ports or their containers.
    static bool changeNeedsHandling(DriverChange change);

    Options options_;
    std::shared_ptr<DriverClient> dataSource_;
    std::shared_ptr<UserInterface> userInterface_;
    std::unique_ptr<QMenu> statusBarMenu_;
    QAction* launchAppMenuItem_ = nullptr;
    QAction* updateMenuItem_ = nullptr;
    QAction* disconnectAllMenuItem_ = nullptr;
    QAction* deviceSeparator_ = nullptr;
    std::shared_ptr<WatchListService> watchListService_;
    std::vector<ActionMenuItem*> deviceMenuItems_;
    std::vector<std::string> deviceSnapshot_;
    std::vector<std::string> faultedSnapshot_;
    std::set<ContainerKey> attachesInFlight_;
    std::map<ContainerKey, std::string> attachRefusals_;
    const std::vector<uint8_t> offeringSalt_ = freshOfferingSalt();
    std::set<std::string> faultCaptures_;
    // What the telemetry timer's handler reads off the main thread; it holds this weakly.
    std::shared_ptr<VorcastContext> vorcastContext_;
    std::unique_ptr<platform::dispatch::Timer> vorcastTimer_;
    StatusMenuModel model_;
    platform::combine::AnyCancellable prefMenuBarObserver_;
    platform::combine::AnyCancellable prefUpdateIntervalObserver_;
    platform::combine::AnyCancellable prefUpdateAvailableObserver_;
    std::vector<platform::combine::AnyCancellable> prefCloudUserObserver_;
    std::unique_ptr<StatusItem> statusBarItem_;
    const std::vector<KeychainMigration> keychainMigrations_;
    UpdateCheckSchedule updates_;
    bool menuOpen_ = false;
    bool refreshing_ = false;
    bool launched_ = false;
    bool terminated_ = false;
    bool running_ = false;
    QSocketNotifier* quitNotifier_ = nullptr;
    int quitSignals_ = -1;
};

}  // namespace quiven::status
