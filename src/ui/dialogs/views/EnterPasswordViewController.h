// The Enter Password sheet: asks for the password of one container, has the device check it and
// hands it back through its callback, once, on the driver client's queue: (OK, the password,
// whether it is the device's) after the device accepted it, (cancel, none, false) after Cancel,
// and (abort, none, false) when the sheet goes without either. A failed check keeps the sheet
// open with the failure text. An inherited container asks for the device password, any other
// for the container's own. Main thread.
#pragma once

#include "device/api/StoragePasswordState.h"
#include "device/api/UserInterface.h"
#include "ui/kit/ViewController.h"

#include <memory>
#include <optional>
#include <string>

class QDialog;
class QLabel;
class QPushButton;

namespace quiven {

class DriverClient;
class NoAutofillSecureTextField;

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

    const std::string containerTitle;
    const std::string deviceTitle;
    const std::string bodyTextFormat;
    const std::string bodyTextDeleteFormat;
    const std::string deviceLabel;
    const std::string plainLabel;

    QLabel* titleField = nullptr;
    QLabel* bodyField = nullptr;
    QLabel* passwordLabel = nullptr;
    NoAutofillSecureTextField* passwordField = nullptr;
    QLabel* errorLabel = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;

    // Whether the typed password is the device's.
    bool isDevice() const { return pwdState == StoragePasswordState::inherited; }

    void okButtonClicked();
    void cancelButtonClicked();
    void configureControls(const std::optional<std::string>& errorMessage);

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void setBusy();
    // Answers once, on the driver client's queue.
    void answer(ModalResponse response, std::optional<std::string> password, bool device);
    void endSheet(int response);

    bool answered_ = false;
};

}  // namespace quiven
