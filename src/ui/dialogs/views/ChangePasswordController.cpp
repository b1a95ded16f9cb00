/*
 * Builds the change-password form and carries a change through from the click to the keychain.
 * Apply locks the form, checks the new password, then calls the driver client for the device or
 * the container. The completion runs on the client's queue: a refusal goes back to the main queue
 * and unlocks the form, while a success stores the passwords there and then moves to the main
 * queue for the key backup and the end of the sheet. Because the controller can vanish in between,
 * completions hold alive_ and QPointers instead of this.
 */
#include "ui/dialogs/views/ChangePasswordController.h"

#include "shell/PasswordCheck.h"
#include "deviceapi/DriverError.h"
#include "deviceapi/UserInterface.h"
#include "driverclient/DriverClient.h"
#include "foundation/L10n.h"
#include "alert/UserAlert.h"
#include "foundation/logger/Logger.h"
#include "platform/dispatch/Dispatch.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"
#include "ui/dialogs/views/DialogWidgets.h"
#include "ui/kit/Image.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/NoAutofillSecureTextField.h"
#include "ui/kit/SheetWindow.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/SpinningProgressIndicator.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"

#include <QtCore/QPointer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

using dialogs::viewButton;
using dialogs::viewLabel;
using platform::dispatch::Queue;

namespace {

// The new-password field's distance below the current-password field (device) or below the
// check box (container).
constexpr int kBelowAuthForDevice = 10;
// The form grid has no vertical spacing of its own, so these are the whole gaps. With the check
// box hidden the device form has 10 + 0 between the first two fields; the container form has 8,
// the check box, then 30.
constexpr int kBelowCheckForContainer = 30;
constexpr int kBelowAuthForContainer = 8;
constexpr int kFieldGap = 8;

// What happens once the device has taken the new password: the keychain on the driver client's
// queue, then the key backup and the end of the sheet on the main queue.
struct AcceptedChange {
    // Names the calling method in the log line.
    std::string operation;
    QPointer<ChangePasswordController> controller;
    QPointer<QDialog> sheet;
    std::weak_ptr<DriverClient> dataSource;
    std::string fguid;
    // Set for a container and empty for a device; it is handed to the key backup as it is.
    std::optional<std::string> backupNguid;
    bool isDevice = false;
    // The keychain account that both the new and the expired password go under: the container's
    // GUID for a container, the device's for a device.
    std::string account;
    // Empty when there is no old password to retire, in which case no expired item is written.
    std::optional<std::string> replaced;
    std::string newPassword;
    // Both callers pass string literals, which last as long as the program, so plain pointers can
    // travel with the copies from queue to queue.
    const char* saveFailedKey = "";
    const char* saveFailedDefault = "";
};

// Runs on the driver client's queue after the device has accepted the change, so nothing here may
// undo or abandon it. Keychain trouble is reported, and the flow still goes on to the backup.
void changeAccepted(const AcceptedChange& change)
{
    // The old password is stored under the same account but as a different kind of item, so it
    // does not collide with the new one. Its result is dropped: failing to keep the expired
    // password raises no alert.
    if (change.replaced)
        (void)KeychainPersistence::saveToKeychain(*change.replaced, change.account, KeychainItem::expiredPassword);
    // A failed save only produces an alert. The backup below takes the new password from the
    // change itself, not from the keychain, so it does not depend on this step.
    if (auto saved = KeychainPersistence::saveToKeychain(change.newPassword, change.account, KeychainItem::password);
        !saved) {
        UserAlert::Parameters alert;
        // The inner call picks the translated text and leaves its %@; the outer one fills in the
        // keychain's reason.
        alert.message = L10n::format(L10n::text(change.saveFailedKey, change.saveFailedDefault, ""),
                                     {saved.error().localizedDescription()});
        alert.firstButton.title = L10n::text("ALERT_CONFIRM_OK", "OK", "OK");
        UserAlert::show(std::move(alert));
    }
    // Widgets belong to the main thread. The change is copied into the block because the caller's
    // object is gone by the time the block runs, and its QPointers are tested only there.
    Queue::main().async([change] {
        if (!change.controller)
            return;
        // Holds just the sheet's guarded pointer, so it can be called late, after the controller
        // or the sheet has gone, and then does nothing.
        auto end = [sheet = change.sheet] {
            if (sheet)
                kit::endSheet(sheet, 1);
        };
        // The change holds the client weakly and so does not prolong its life. A client that has
        // gone and a client without a delegate both leave ui null and take the same branch.
        auto client = change.dataSource.lock();
        std::shared_ptr<UserInterface> ui = client ? client->uiDelegate() : nullptr;
        if (!ui) {
            // The change stands and its passwords are kept; only the keys cannot be backed up.
            Logger::shared().logError(change.operation + ": no user interface to back up the container keys",
                                      LogCategory::general);
            end();
            return;
        }
        // The sheet is not ended here: end is handed over, and the sheet stays up and busy until
        // it is called.
        ui->backupContainerKeys(change.fguid, change.backupNguid, change.newPassword, change.isDevice, end);
    });
}

// A refused change, from the driver client's queue: shown in the sheet while it is there (the
// controller is only looked at on the main queue).
void refused(QPointer<ChangePasswordController> weak, const LocalizedError& error)
{
    // The text is taken from the error before queuing, since the reference may not outlive this
    // call. showError() then queues once more, so the message appears a turn later.
    Queue::main().async([weak, message = error.localizedDescription()] {
        if (weak)
            weak->showError(message);
    });
}

NoAutofillSecureTextField* passwordField(const char* name, QWidget* parent)
{
    auto* field = new NoAutofillSecureTextField(parent);
    field->setObjectName(name);
    return field;
}

}  // namespace

// Only the title formats are made here, with their %@ unfilled; the widgets wait for viewDidLoad()
// and the name for refresh().
ChangePasswordController::ChangePasswordController(QWidget* parent)
    : DeviceSheetController(parent),
      titleDeviceFormat(L10n::text("CHANGE_DEVICE_PASSWORD_TITLE", "Change password for device “%@”",
                                   "Change password for device")),
      titleContainerFormat(L10n::text("CHANGE_CONTAINER_PASSWORD_TITLE", "Change password for container “%@”",
                                      "Change password for container"))
{
    setObjectName("changePasswordController");
}

// Completions share this flag by shared_ptr, so they can still read it after the controller is
// destroyed. It is atomic because they read it on another queue. One that has already passed the
// test is covered by the QPointers it carries.
ChangePasswordController::~ChangePasswordController() { alive_->store(false); }

void ChangePasswordController::registerScene()
{
    // The factory runs for each instantiation and gives a new window with a new controller as its
    // content.
    StoryboardManager::registerScene(StoryboardName::changePassword, SceneIdentifier::changePasswordController,
                                     []() -> QObject* {
                                         auto* window = new SheetWindow;
                                         window->setObjectName("changePasswordWindow");
                                         return new WindowController(window, new ChangePasswordController);
                                     });
}

void ChangePasswordController::viewDidLoad()
{
    // The form replaces the summary pane of the base.
    QVBoxLayout* root = dialogs::makeSheetLayout(this);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    passwordImage = new kit::ImageView(this);
    passwordImage->setObjectName("passwordImage");
    passwordImage->setFixedSize(56, 56);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    passwordTitle = viewLabel({}, 13, true, Qt::AlignLeft, this);
    passwordTitle->setObjectName("passwordTitle");
    passwordRequirements = viewLabel({}, 11, false, Qt::AlignLeft, this);
    passwordRequirements->setObjectName("passwordRequirements");
    passwordRequirements->setFixedWidth(330);
    texts->addWidget(passwordTitle);
    texts->addWidget(passwordRequirements);
    texts->addStretch(1);
    header->addWidget(passwordImage, 0, Qt::AlignTop);
    header->addLayout(texts, 1);
    root->addLayout(header);
    root->addSpacing(16);

    // The rows of the form; the two spacers around the check box give the mode's places.
    auto* form = new QGridLayout;
    form->setHorizontalSpacing(10);
    // Zero, so that the spacer rows alone decide the distances and a hidden check box leaves no
    // stray gap.
    form->setVerticalSpacing(0);
    form->setColumnStretch(1, 1);
    authPasswordLabel = viewLabel(QString::fromStdString(L10n::text("CHANGE_PASSWORD_CURRENT", "Current password:", "")),
                                  13, false, Qt::AlignRight | Qt::AlignVCenter, this);
    authPasswordLabel->setObjectName("authPasswordLabel");
    authPassword = passwordField("authPassword", this);
    isDeviceCheck = new QCheckBox(
        QString::fromStdString(L10n::text("CHANGE_PASSWORD_IS_DEVICE", "The current password is the device password", "")), this);
    isDeviceCheck->setObjectName("isDeviceCheck");
    auto* newLabel = viewLabel(QString::fromStdString(L10n::text("CHANGE_PASSWORD_NEW", "New password:", "")),
                               13, false, Qt::AlignRight | Qt::AlignVCenter, this);
    newPassword = passwordField("newPassword", this);
    auto* confirmLabel = viewLabel(QString::fromStdString(L10n::text("CHANGE_PASSWORD_CONFIRM", "Confirm password:", "")),
                                   13, false, Qt::AlignRight | Qt::AlignVCenter, this);
    confirmPassword = passwordField("confirmPassword", this);
    // Starts with the container's distances; refresh() sets the right ones for the mode each time.
    // Both spacers are kept as members for that purpose, unlike the fixed one between the last two
    // fields.
    belowAuth_ = new QSpacerItem(0, kBelowAuthForContainer, QSizePolicy::Minimum, QSizePolicy::Fixed);
    belowCheck_ = new QSpacerItem(0, kBelowCheckForContainer, QSizePolicy::Minimum, QSizePolicy::Fixed);
    form->addWidget(authPasswordLabel, 0, 0);
    form->addWidget(authPassword, 0, 1);
    form->addItem(belowAuth_, 1, 1);
    form->addWidget(isDeviceCheck, 2, 1);
    form->addItem(belowCheck_, 3, 1);
    form->addWidget(newLabel, 4, 0);
    form->addWidget(newPassword, 4, 1);
    form->addItem(new QSpacerItem(0, kFieldGap, QSizePolicy::Minimum, QSizePolicy::Fixed), 5, 1);
    form->addWidget(confirmLabel, 6, 0);
    form->addWidget(confirmPassword, 6, 1);
    root->addLayout(form);
    root->addSpacing(10);

    dialogs::WarningRow warning = dialogs::makeWarningRow(this, "alertImage", "alertText");
    alertImage = warning.image;
    alertText = warning.text;
    root->addLayout(warning.layout);
    root->addSpacing(14);

    asyncSpinner = dialogs::makeSpinner(this, "asyncSpinner");
    cancelButton = viewButton(QString::fromStdString(L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel")), "cancelButton", this);
    applyButton = viewButton(QString::fromStdString(L10n::text("CHANGE_PASSWORD_APPLY", "Apply", "")), "applyButton", this);
    root->addLayout(dialogs::makeButtonRow(asyncSpinner, cancelButton, applyButton));

    // The lambdas have this as their context object, so Qt drops the connections when the
    // controller is destroyed.
    connect(applyButton, &QPushButton::clicked, this, [this] { applyButtonClicked(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelButtonClicked(); });
    dialogs::holdWhileBusy(qobject_cast<QDialog*>(window()), cancelButton);
}

void ChangePasswordController::viewWillAppear() { refresh(); }

// Derives everything that depends on the target from nguid, so it can be repeated when the target
// changes. It also clears an earlier error but leaves the typed passwords alone.
void ChangePasswordController::refresh()
{
    // The labels exist only after viewDidLoad(); a refresh before that has nothing to fill.
    if (!passwordTitle)
        return;
    // targetName() is the container's display name with a container GUID, else the device's.
    forDevice = !nguid.has_value();
    const std::string& format = *forDevice ? titleDeviceFormat : titleContainerFormat;
    passwordImage->setImage(kit::Image::named("qv_lockicon"));
    passwordTitle->setText(QString::fromStdString(L10n::format(format, {targetName().toStdString()})));
    // This text describes the rule that passwordCheck() applies on Apply, so the two have to
    // agree.
    passwordRequirements->setText(QString::fromStdString(passwordCheckRequirements()));
    isDeviceCheck->setVisible(!*forDevice);
    // Qt does not notice a changeSize() on a spacer already in a layout. Without the invalidate()
    // that follows, the old distances would stay.
    belowAuth_->changeSize(0, *forDevice ? kBelowAuthForDevice : kBelowAuthForContainer, QSizePolicy::Minimum,
                           QSizePolicy::Fixed);
    belowCheck_->changeSize(0, *forDevice ? 0 : kBelowCheckForContainer, QSizePolicy::Minimum, QSizePolicy::Fixed);
    if (QLayout* l = layout())
        l->invalidate();
    alertImage->hide();
    alertText->hide();
}

// Locks the form while a change is under way and hides the last error. With Apply disabled, a
// second click cannot start another change. showError() is what unlocks it again; after a success
// the sheet simply ends.
void ChangePasswordController::showBusy()
{
    dialogs::spin(asyncSpinner, true);
    // The fields become read-only, not disabled, and keep their text for another try. A check box
    // has no read-only state, so that one is disabled.
    for (auto* field : {authPassword, newPassword, confirmPassword})
        field->setReadOnly(true);
    isDeviceCheck->setEnabled(false);
    applyButton->setEnabled(false);
    cancelButton->setEnabled(false);
    alertImage->hide();
    alertText->hide();
}

// Undoes showBusy() and shows the reason. Anything that locks the form and then fails has to come
// through here, or the controls stay locked.
void ChangePasswordController::showError(const std::string& message)
{
    // The queued block may run after the sheet has been closed and destroyed, so it carries a
    // guarded pointer and tests it first.
    QPointer<ChangePasswordController> weak(this);
    Queue::main().async([weak, message] {
        if (!weak)
            return;
        ChangePasswordController& self = *weak;
        dialogs::spin(self.asyncSpinner, false);
        for (auto* field : {self.authPassword, self.newPassword, self.confirmPassword})
            field->setReadOnly(false);
        self.isDeviceCheck->setEnabled(true);
        self.applyButton->setEnabled(true);
        self.cancelButton->setEnabled(true);
        self.alertText->setText(QString::fromStdString(message));
        self.alertImage->show();
        self.alertText->show();
    });
}

// Checks in a fixed order: the password rule, then the confirmation, then the device. A new
// password that breaks the rule and also differs from its confirmation is reported as invalid, not
// as a mismatch.
void ChangePasswordController::applyButtonClicked()
{
    // Without a shown sheet there is nothing to end later, so the click is ignored before the form
    // is locked.
    QDialog* sheet = dialogs::shownSheet(this);
    if (!sheet || !applyButton)
        return;
    showBusy();
    const std::string current = authPassword->text().toStdString();
    const QString typed = newPassword->text();
    if (!passwordCheck(typed)) {
        showError(DriverError::invalidPassword.localizedDescription());
        return;
    }
    if (typed != confirmPassword->text()) {
        showError(DriverError::mismatchPassword.localizedDescription());
        return;
    }
    // The current password is the device's to judge, empty or not.
    if (forDevice.value_or(!nguid))
        applyDevicePassword(sheet, current, typed.toStdString());
    else
        applyContainerPassword(sheet, current, typed.toStdString());
}

// Ends with 0, where a completed change ends with 1. The button is disabled during a change, so it
// cannot interrupt one.
void ChangePasswordController::cancelButtonClicked()
{
    if (QDialog* sheet = dialogs::shownSheet(this))
        kit::endSheet(sheet, 0);
}

void ChangePasswordController::applyContainerPassword(QDialog* sheet, const std::string& currentPassword,
                                                      const std::string& newPassword)
{
    if (!dataSource || !nguid)
        return;
    // Read now, on the main thread, and passed on by value, because the completion may not touch
    // the check box from the client's queue.
    const bool isDevice = isDeviceCheck->isChecked();
    // Filled by position, so the values must follow the order of AcceptedChange's fields. The
    // replaced password is left empty because it depends on whose password was typed and is
    // settled in the completion.
    AcceptedChange change{"applyContainerPassword", this, sheet, dataSource, fguid, nguid, false, *nguid,
                          std::nullopt, newPassword, "CONTAINER_PASSWORD_PWD_SAVE",
                          "Container password changed, but the password was not saved to the keyring: %@"};
    QPointer<ChangePasswordController> weak(this);
    // The lambda is mutable because it fills in the replaced password before passing the change
    // on. Its first argument is not used.
    dataSource->changeContainerPasswordOnDevice(
        fguid, *nguid, currentPassword, isDevice, newPassword,
        [alive = alive_, weak, change = std::move(change), currentPassword, isDevice](
            std::optional<std::string>, std::optional<LocalizedError> error) mutable {
            // On the driver client's queue.
            if (!alive->load())
                return;
            // The device kept its old password, so the keychain is left untouched.
            if (error) {
                refused(weak, *error);
                return;
            }
            // The replaced password is the container's own. A device password typed in its
            // place stays out of the container's items; the container's stored password, the
            // one just replaced, is retired instead.
            if (!isDevice)
                change.replaced = currentPassword;
            else if (auto stored = KeychainPersistence::getFromKeychain(change.account, KeychainItem::password))
                change.replaced = std::move(*stored);
            // The stored password has to be read before this call, which writes the new one under
            // the same account. Say the device password A was typed and B is stored for the
            // container: B is kept as expired, the new one becomes the password, and A is not
            // written. If nothing is stored, nothing is retired.
            changeAccepted(change);
        });
}

// Simpler than the container's case: the password typed is the one being replaced, so it can be
// set as such from the start.
void ChangePasswordController::applyDevicePassword(QDialog* sheet, const std::string& currentPassword,
                                                   const std::string& newPassword)
{
    if (!dataSource)
        return;
    // No container GUID goes to the backup, the flag says device, and the keychain account is the
    // device's own GUID.
    AcceptedChange change{"applyDevicePassword", this, sheet, dataSource, fguid, std::nullopt, true, fguid,
                          currentPassword, newPassword, "DEVICE_PASSWORD_PWD_SAVE",
                          "Device password changed, but the password was not saved to the keyring: %@"};
    QPointer<ChangePasswordController> weak(this);
    dataSource->setPasswordOfDevice(fguid, currentPassword, newPassword,
                                    [alive = alive_, weak, change = std::move(change)](std::optional<LocalizedError> error) {
                                        // On the driver client's queue.
                                        if (!alive->load())
                                            return;
                                        // As for a container, a refusal stores nothing and only
                                        // unlocks the form with the reason.
                                        if (error) {
                                            refused(weak, *error);
                                            return;
                                        }
                                        changeAccepted(change);
                                    });
}

}  // namespace quiven
