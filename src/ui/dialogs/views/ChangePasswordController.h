// The change-password sheet of a device (no container GUID) or of one of its containers. It asks
// for the current password, the new one and the new one again, checks the new one against the
// password rule, has the device make the change, keeps the new password (and the replaced one as
// expired) in the keychain, has the main window back up the container keys with the new password
// and ends with 1. A refused rule or a refused change shows its reason inside the sheet, which
// keeps what was typed. For a container a check box says that the current password typed is the
// device's. The sheet draws its own form rather than the summary pane of its base. Main thread.
#pragma once

#include "ui/dialogs/views/DeviceSheetController.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QDialog;
class QLabel;
class QPushButton;
class QSpacerItem;

namespace quiven {

class NoAutofillSecureTextField;

namespace kit {
class ImageView;
class SpinningProgressIndicator;
}  // namespace kit

class ChangePasswordController : public DeviceSheetController {
public:
    explicit ChangePasswordController(QWidget* parent = nullptr);
    ~ChangePasswordController() override;

    // Registers the scene (storyboard changePassword, scene changePasswordController).
    static void registerScene();

    const std::string titleDeviceFormat;
    const std::string titleContainerFormat;

    kit::ImageView* passwordImage = nullptr;
    QLabel* passwordTitle = nullptr;
    QLabel* passwordRequirements = nullptr;
    QLabel* authPasswordLabel = nullptr;
    NoAutofillSecureTextField* authPassword = nullptr;
    NoAutofillSecureTextField* newPassword = nullptr;
    NoAutofillSecureTextField* confirmPassword = nullptr;
    QCheckBox* isDeviceCheck = nullptr;
    QPushButton* applyButton = nullptr;
    QPushButton* cancelButton = nullptr;
    kit::SpinningProgressIndicator* asyncSpinner = nullptr;
    kit::ImageView* alertImage = nullptr;
    QLabel* alertText = nullptr;

    // Unset until the view first appears; then whether it changes the device's password.
    std::optional<bool> forDevice;

    void showBusy();
    // Shows the message on a later turn of the main queue (also when called there); nothing once
    // the sheet is gone. Main thread; the change completions reach it through the main queue.
    void showError(const std::string& message);
    void applyButtonClicked();
    void cancelButtonClicked();

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void refresh() override;
    void applyContainerPassword(QDialog* sheet, const std::string& currentPassword, const std::string& newPassword);
    void applyDevicePassword(QDialog* sheet, const std::string& currentPassword, const std::string& newPassword);

    QSpacerItem* belowAuth_ = nullptr;
    QSpacerItem* belowCheck_ = nullptr;
    // False once the controller is gone: the change's completion, on the driver client's queue,
    // looks here before it stores anything.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace quiven
