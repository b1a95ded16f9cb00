// The preferences pane of the main window: automatic update checks with a Check Now button (Update
// Now while an update waits) and the line of the last check or the waiting update, the two
// boxes the menu-bar status application acts on, and the cloud account (connect, or the signed-in
// address with a sign-out button). Everything lives in the app-group preferences the three
// programs share; the pane follows the watched keys whoever writes them. Main thread.
#pragma once

#include "platform/combine/AnyCancellable.h"
#include "platform/defaults/Value.h"
#include "ui/kit/ViewController.h"
#include "update/Update.h"

#include <QtCore/QString>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace quiven {

class DriverClient;

class PreferencesController : public ViewController {
public:
    using Date = platform::defaults::Date;

    explicit PreferencesController(QWidget* parent = nullptr);

    // Registers the settings scene (storyboard settingsController, scene settingsController).
    static void registerScene();

    const QString checkNowTitle, updateNowTitle, lastCheckedTitle, updateAvailableTitle;
    Update update;

    // Held weakly; needed for a check and for the account.
    std::shared_ptr<DriverClient> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<DriverClient> dataSource) { dataSource_ = std::move(dataSource); }

    std::optional<platform::combine::AnyCancellable> prefUpdateAvailableObserver;
    std::optional<platform::combine::AnyCancellable> prefUpdateCheckObserver;
    std::optional<platform::combine::AnyCancellable> prefCloudUserObserver;

    QLabel* viewTitle = nullptr;
    QCheckBox* generalCheckInterval = nullptr;
    QPushButton* generalCheckNow = nullptr;
    QLabel* generalLastChecked = nullptr;
    QCheckBox* generalLaunchWhenConnected = nullptr;
    QCheckBox* generalShowInMenuBar = nullptr;
    QPushButton* connectBtn = nullptr;
    QLabel* userLabel = nullptr;
    QPushButton* signOutBtn = nullptr;

    // None until the account has been looked at; every assignment shows the account area anew.
    std::optional<bool> userIsLoggedIn() const { return userIsLoggedIn_; }
    void setUserIsLoggedIn(std::optional<bool> value);

    // The boxes' actions: each stores its box's state at once.
    void generalShowInMenuBarChanged();
    void generalLaunchWhenConnectedChanged();
    void generalCheckIntervalChanged();
    // Asks the main window for its account flow ("account" under quivenLaunchTab), nothing else.
    void didTapConnectBtn();
    // Signs out through the application's own sign-out menu item.
    void signOutClicked();
    // An update check, with notifications only when the sender is the pane itself; nothing while
    // one the pane started runs or without a data source.
    void generalCheckNowClicked(QObject* sender = nullptr);

    void updateAccountControls();
    // "Never" without a date, else the date in the user's locale (medium date, short time).
    QString formattedDate(const std::optional<Date>& date) const;
    // The boxes from their keys (on when never written) and the update line.
    void refreshControls();
    // Check Now and the last check without a waiting update; Update Now and Update Available with one.
    void showUpdateStatus(const std::optional<Date>& updateAvailable);
    void loadAccount();

    // Whether a check the pane started still runs (its button is disabled).
    bool isChecking() const;
    // How many checks this pane has started.
    int checksStarted() const { return checksStarted_; }
    QString lastCheckText() const;

private:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void updateAvailableChanged(const std::optional<Date>& value);

    std::weak_ptr<DriverClient> dataSource_;
    std::optional<bool> userIsLoggedIn_;
    int checksStarted_ = 0;
    // The waiting update's date the pane saw last: only a change to another date may start an
    // automatic check.
    std::optional<Date> lastSeenUpdateAvailable_;
};

}  // namespace quiven
