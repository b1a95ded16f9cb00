// The Enter Password sheet: asks for the password of one container, has the device check it and
// hands it back through its callback, once, on the driver client's queue: (OK, the password,
// whether it is the device's) after the device accepted it, (cancel, none, false) after Cancel,
// and (abort, none, false) when the sheet goes without either. A failed check keeps the sheet
// open with the failure text and calls nothing back. An inherited container asks for the device
// password (device mode); any other lets the user say whether the container's own or the device
// password was typed (no choice on counts as the container's). Before a mount the accepted
// password is kept in the keychain and the container keys are backed up; before a deletion
// nothing is kept. Main thread.
#pragma once

#include "deviceapi/StoragePasswordState.h"
#include "deviceapi/UserInterface.h"
#include "ui/kit/ViewController.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

class QDialog;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpacerItem;

namespace quiven {

class DriverClient;
class NoAutofillSecureTextField;

namespace kit {
class ImageView;
class SpinningProgressIndicator;
}  // namespace kit

class EnterPasswordViewController : public ViewController {
public:
    using Callback = UserInterface::PasswordCompletion;

    explicit EnterPasswordViewController(QWidget* parent = nullptr);
    ~EnterPasswordViewController() override;

    // Registers the scene (storyboard enterPassword, scene enterPasswordWindow).
    static void registerScene();
    // The sheet's window (owned by the caller) with the six fields set on its controller, in this
    // order: fguid, nguid, callback, pwdState, dataSource, forDelete. None, with nothing set, when
    // the scene cannot be built.
    static QDialog* makeWindow(const std::optional<std::string>& fguid, const std::optional<std::string>& nguid,
                               StoragePasswordState pwdState, bool forDelete, std::shared_ptr<DriverClient> dataSource,
                               Callback callback);

    std::optional<std::string> fguid;
    std::optional<std::string> nguid;
    Callback callback;
    std::optional<StoragePasswordState> pwdState;
    std::shared_ptr<DriverClient> dataSource;
    std::optional<bool> forDelete;

    const std::string containerOrDeviceTitle;
    const std::string deviceTitle;
    const std::string bodyTextFormat;
    const std::string bodyTextDeleteFormat;
    const std::string deviceLabel;
    const std::string plainLabel;

    QLabel* titleField = nullptr;
    QLabel* bodyField = nullptr;
    QLabel* unlockLabel = nullptr;
    QRadioButton* containerPasswordRadio = nullptr;
    QRadioButton* devicePasswordRadio = nullptr;
    QLabel* passwordLabel = nullptr;
    NoAutofillSecureTextField* passwordField = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    kit::SpinningProgressIndicator* asyncSpinner = nullptr;
    QLabel* errorLabel = nullptr;
    kit::ImageView* errorImage = nullptr;

    // Whether the typed password is the device's: always in device mode, else when the device
    // choice is on.
    bool isDevice() const;

    void configureControls(const std::optional<std::string>& errorMessage);
    void setBusy();
    void containerButtonClicked();
    void deviceButtonClicked();
    void okButtonClicked();
    void cancelButtonClicked();

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    // Answers once, on the driver client's queue.
    void answer(ModalResponse response, std::optional<std::string> password, bool device);
    void endSheet(int response);

    QWidget* choices_ = nullptr;
    QSpacerItem* belowChoices_ = nullptr;
    bool answered_ = false;
    // False once the controller is gone: the check's completion, on the driver client's queue,
    // looks here before it touches the keychain.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace quiven
