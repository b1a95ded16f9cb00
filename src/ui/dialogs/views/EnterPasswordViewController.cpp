/*
 * Runs a password sheet from the building of its window to the one result it reports. makeWindow
 * fills the controller's fields before the sheet is shown, viewDidLoad builds the widgets, and
 * viewWillAppear words them from those fields. OK turns the sheet busy and hands the password to
 * the driver client; the completion runs on that client's queue and hops to the main queue for
 * whatever touches the widgets. Each ending goes through answer, which lets the first result out
 * and drops the later ones, so answer must come before endSheet.
 */
#include "ui/dialogs/views/EnterPasswordViewController.h"

#include "deviceapi/DriverError.h"
#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "alert/UserAlert.h"
#include "foundation/logger/Logger.h"
#include "platform/dispatch/Dispatch.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"
#include "security/RejectedPassword.h"
#include "ui/dialogs/views/DialogWidgets.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/NoAutofillSecureTextField.h"
#include "ui/kit/SheetWindow.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/SpinningProgressIndicator.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

using dialogs::viewButton;
using dialogs::viewLabel;
using platform::dispatch::Queue;

namespace {

// The password row's distance below the body (device mode), the choices' distance below the
// body and the password row's below the device choice (container-or-device mode).
constexpr int kBelowBody = 20;
// Holds only while the choices are shown: configureControls sets this gap to 0 in device mode, so
// that kBelowBody alone separates the body from the password row.
constexpr int kBelowChoices = 14;

}  // namespace

// Only texts that depend on nothing are fetched here. The fields that makeWindow sets are still
// empty, so the choice between the two titles, bodies and labels waits until the view appears.
EnterPasswordViewController::EnterPasswordViewController(QWidget* parent)
    : ViewController(parent),
      containerOrDeviceTitle(L10n::text("ENTER_PWD_CONTAINER_DEVICE", "Enter container or device password",
                                        "Enter container or device password")),
      deviceTitle(L10n::text("ENTER_PWD_DEVICE", "Enter device password", "Enter device password")),
      bodyTextFormat(L10n::text("ENTER_PWD_BODY", "Unlock container “%@” to mount its volume(s).", "")),
      bodyTextDeleteFormat(L10n::text("ENTER_PWD_DELETE_BODY", "Unlock container “%@” to delete its volume(s).", "")),
      deviceLabel(L10n::text("ENTER_PWD_DEVICE_PWD", "Device password", "")),
      plainLabel(L10n::text("ENTER_PWD_PLAIN_PWD", "Password", ""))
{
    setObjectName("enterPasswordViewController");
}

EnterPasswordViewController::~EnterPasswordViewController()
{
    // Lowered before the answer, so that a check completing from now on returns at its first test.
    // The completion shares ownership of the flag and can therefore read it after this object is
    // gone.
    alive_->store(false);
    // A sheet that goes unanswered (its window closed with its parent) still answers, so that
    // whoever waits for the password is not left waiting.
    answer(ModalResponse::abort, std::nullopt, false);
}

// Hands over a factory, not a window. makeWindow looks the scene up by the same two names, so a
// change to either must be made in both places.
void EnterPasswordViewController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::enterPassword, SceneIdentifier::enterPasswordWindow,
                                     []() -> QObject* {
                                         auto* window = new SheetWindow;
                                         window->setObjectName("enterPasswordWindow");
                                         return new WindowController(window, new EnterPasswordViewController);
                                     });
}

QDialog* EnterPasswordViewController::makeWindow(const std::optional<std::string>& fguid,
                                                const std::optional<std::string>& nguid, StoragePasswordState pwdState,
                                                bool forDelete, std::shared_ptr<DriverClient> dataSource,
                                                Callback callback)
{
    WindowController* controller =
        StoryboardManager::instantiateWindowController(StoryboardName::enterPassword, SceneIdentifier::enterPasswordWindow);
    auto* content = controller ? dynamic_cast<EnterPasswordViewController*>(controller->contentViewController()) : nullptr;
    QDialog* window = controller ? controller->window() : nullptr;
    // Nothing owns the pieces yet, so each is deleted by hand. Deleting a null pointer does
    // nothing, which lets one branch serve whichever of the three is absent.
    if (!controller || !window || !content) {
        delete window;
        delete controller;
        return nullptr;
    }
    // The window owns its controller from now on.
    controller->setParent(window);
    // Set before the window is handed out, because viewWillAppear and configureControls read these
    // fields to word the sheet. Once the callback is stored, the destructor owes it an answer.
    content->fguid = fguid;
    content->nguid = nguid;
    content->callback = std::move(callback);
    content->pwdState = pwdState;
    content->dataSource = std::move(dataSource);
    content->forDelete = forDelete;
    // Closed any other way (Escape): the user's cancel.
    QObject::connect(window, &QDialog::finished, content,
                     [content](int) { content->answer(ModalResponse::cancel, std::nullopt, false); });
    return window;
}

void EnterPasswordViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    QVBoxLayout* root = dialogs::makeSheetLayout(this);

    // Title, body and password label are made empty: their wording depends on the mode and on the
    // container, which viewWillAppear looks up.
    titleField = viewLabel({}, 14, true, Qt::AlignLeft, this);
    titleField->setObjectName("titleField");
    bodyField = viewLabel({}, 12, false, Qt::AlignLeft, this);
    bodyField->setObjectName("bodyField");
    // A fixed width gives the wrapping text a definite line length, so the label's height follows
    // from the text.
    bodyField->setFixedWidth(380);
    root->addWidget(titleField);
    root->addSpacing(8);
    root->addWidget(bodyField);
    root->addSpacing(kBelowBody);

    // The choice of whose password is typed; both start as the scene has them and exclude each
    // other through their actions, so that neither may be on.
    choices_ = new QWidget(this);
    // The choices share one parent widget, so configureControls can show or hide all three with a
    // single call.
    auto* choices = new QVBoxLayout(choices_);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->setSpacing(6);
    unlockLabel = viewLabel(QString::fromStdString(L10n::text("ENTER_PWD_UNLOCK_WITH", "Unlock with:", "")),
                            12, false, Qt::AlignLeft, choices_);
    unlockLabel->setObjectName("unlockLabel");
    containerPasswordRadio = new QRadioButton(QString::fromStdString(L10n::text("ENTER_PWD_CONTAINER_CHOICE", "Container password", "")),
                                              choices_);
    containerPasswordRadio->setObjectName("containerPasswordRadio");
    // By default Qt lets only one radio button of a parent be on and does not let a click turn it
    // off. With that disabled on both, clicking the lit choice clears it, and isDevice then counts
    // the password as the container's.
    containerPasswordRadio->setAutoExclusive(false);
    containerPasswordRadio->setChecked(true);
    devicePasswordRadio = new QRadioButton(QString::fromStdString(L10n::text("ENTER_PWD_DEVICE_CHOICE", "Device password", "")), choices_);
    devicePasswordRadio->setObjectName("devicePasswordRadio");
    devicePasswordRadio->setAutoExclusive(false);
    choices->addWidget(unlockLabel);
    choices->addWidget(containerPasswordRadio);
    choices->addWidget(devicePasswordRadio);
    root->addWidget(choices_);
    // Made by hand instead of with addSpacing, because configureControls needs the pointer to
    // change the gap's height later. The layout owns the item.
    belowChoices_ = new QSpacerItem(0, kBelowChoices, QSizePolicy::Minimum, QSizePolicy::Fixed);
    root->addItem(belowChoices_);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    passwordLabel = viewLabel({}, 12, false, Qt::AlignRight | Qt::AlignVCenter, this);
    passwordLabel->setObjectName("passwordLabel");
    passwordLabel->setWordWrap(false);
    passwordField = new NoAutofillSecureTextField(this);
    passwordField->setObjectName("passwordField");
    row->addWidget(passwordLabel);
    row->addWidget(passwordField, 1);
    root->addLayout(row);
    root->addSpacing(10);

    dialogs::WarningRow warning = dialogs::makeWarningRow(this, "errorImage", "errorLabel");
    errorImage = warning.image;
    errorLabel = warning.text;
    root->addLayout(warning.layout);
    root->addSpacing(14);

    asyncSpinner = dialogs::makeSpinner(this, "asyncSpinner");
    cancelButton = viewButton(QString::fromStdString(L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel")), "cancelButton", this);
    okButton = viewButton(QString::fromStdString(L10n::text("ALERT_CONFIRM_OK", "OK", "OK")), "okButton", this);
    root->addLayout(dialogs::makeButtonRow(asyncSpinner, cancelButton, okButton));

    // The signal is clicked, not toggled: it follows the user's click and not setChecked, so
    // clearing the other choice in a handler does not set off that choice's own handler.
    connect(containerPasswordRadio, &QRadioButton::clicked, this, [this] { containerButtonClicked(); });
    connect(devicePasswordRadio, &QRadioButton::clicked, this, [this] { deviceButtonClicked(); });
    connect(okButton, &QPushButton::clicked, this, [this] { okButtonClicked(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelButtonClicked(); });
    // The guard goes by the cancel button's enabled state, so setBusy and configureControls switch
    // it on and off simply by setting that button.
    dialogs::holdWhileBusy(qobject_cast<QDialog*>(window()), cancelButton);
}

void EnterPasswordViewController::viewWillAppear()
{
    ViewController::viewWillAppear();
    std::optional<NSInfo> nsinfo;
    // The lookup needs all three. Without them nsinfo stays empty and the name is worked out from
    // the nguid alone, or from an empty text when that is unset too.
    if (dataSource && fguid && nguid)
        nsinfo = dataSource->getNSInfoForContainer(*fguid, *nguid);
    const std::string name = containerName(nsinfo, nguid.value_or(""));
    // An unset forDelete counts as a mount. With forDelete true and the name "Work", the body
    // reads: Unlock container “Work” to delete its volume(s).
    bodyField->setText(QString::fromStdString(L10n::format(forDelete.value_or(false) ? bodyTextDeleteFormat : bodyTextFormat, {name})));
    configureControls(std::nullopt);
}

// The inherited state wins over the radio buttons: the container choice starts checked even there,
// yet the result is true. In any other state, or with none set, the device choice decides, and
// before the view is built the result is false.
bool EnterPasswordViewController::isDevice() const
{
    if (pwdState == StoragePasswordState::inherited)
        return true;
    return devicePasswordRadio && devicePasswordRadio->isChecked();
}

// Puts the sheet into its editable state, on appearing and again after a failed check. The typed
// password and the chosen radio button are left as they are, so the user can correct and retry.
void EnterPasswordViewController::configureControls(const std::optional<std::string>& errorMessage)
{
    // titleField is the first widget viewDidLoad makes, so a null one means the view is not built
    // yet.
    if (!titleField)
        return;
    dialogs::spin(asyncSpinner, false);
    errorLabel->setText(errorMessage ? QString::fromStdString(*errorMessage) : QString());
    errorLabel->setVisible(errorMessage.has_value());
    errorImage->setVisible(errorMessage.has_value());
    containerPasswordRadio->setEnabled(true);
    devicePasswordRadio->setEnabled(true);
    passwordField->setReadOnly(false);
    okButton->setEnabled(true);
    cancelButton->setEnabled(true);
    const bool deviceMode = pwdState == StoragePasswordState::inherited;
    titleField->setText(QString::fromStdString(deviceMode ? deviceTitle : containerOrDeviceTitle));
    passwordLabel->setText(QString::fromStdString(deviceMode ? deviceLabel : plainLabel));
    // Only the spacing of the mode is in force: the choices and the gap below them go together.
    choices_->setVisible(!deviceMode);
    // A hidden widget takes no room in a layout, but a spacer still does, so its height has to
    // change with the mode. Qt applies the new size only once the layout is invalidated, hence the
    // call below.
    belowChoices_->changeSize(0, deviceMode ? 0 : kBelowChoices, QSizePolicy::Minimum, QSizePolicy::Fixed);
    if (QLayout* l = layout())
        l->invalidate();
}

// Whatever is switched here configureControls switches back, so a control added to one belongs in
// the other. The password field becomes read-only instead of disabled, since a disabled widget
// loses the keyboard focus. The widgets are used unchecked: the view must be built before this is
// called.
void EnterPasswordViewController::setBusy()
{
    dialogs::spin(asyncSpinner, true);
    errorLabel->hide();
    errorImage->hide();
    containerPasswordRadio->setEnabled(false);
    devicePasswordRadio->setEnabled(false);
    passwordField->setReadOnly(true);
    okButton->setEnabled(false);
    cancelButton->setEnabled(false);
}

// The clicked button has already changed its own state; only the other one is cleared here. A
// second click on the lit choice therefore leaves both off.
void EnterPasswordViewController::containerButtonClicked()
{
    if (devicePasswordRadio)
        devicePasswordRadio->setChecked(false);
}

void EnterPasswordViewController::deviceButtonClicked()
{
    if (containerPasswordRadio)
        containerPasswordRadio->setChecked(false);
}

void EnterPasswordViewController::okButtonClicked()
{
    // Tested before setBusy: returning after it would leave the sheet locked, with no completion
    // to unlock it.
    if (!dialogs::shownSheet(this) || answered_ || !dataSource || !fguid || !nguid || !okButton)
        return;
    setBusy();
    const bool isInherited = pwdState == StoragePasswordState::inherited;
    const bool device = isDevice();
    const std::string password = passwordField->text().toStdString();
    // A password is filed under the GUID of what it belongs to. In the inherited state isDevice is
    // true, so the account is the device's fguid.
    const std::string account = device ? *fguid : *nguid;
    const bool mount = !forDelete.value_or(false);
    // The completion runs on another queue, so it carries copies and a guarded pointer instead of
    // this. The pointer is looked at only after the hop to the main queue, where the controller
    // lives.
    QPointer<EnterPasswordViewController> weak(this);
    std::weak_ptr<DriverClient> client = dataSource;
    const std::string deviceGUID = *fguid;
    // This follows the container's state, not the user's choice. With a container that is not
    // inherited and the device choice on, the account is the fguid while the keys backed up are
    // still those of the nguid; an inherited one passes no container GUID.
    const std::optional<std::string> backupGUID = isInherited ? std::nullopt : nguid;
    dataSource->verifyContainerPasswordOnDevice(
        *fguid, *nguid, password, device,
        [alive = alive_, weak, client, password, device, account, mount, deviceGUID,
         backupGUID](std::optional<std::string>, std::optional<LocalizedError> error) {
            // On the driver client's queue: the keychain here, the sheet on the main queue.
            if (!alive->load())
                return;
            if (error) {
                // The keychain's one rule for a refused password: a stored password that was the
                // refused text is kept as the expired one, a typed one is stored nowhere.
                if (error->is(DriverError::incorrectPassword))
                    (void)retireRejectedPassword(account, password);
                // The message is worked out here and carried by value. configureControls shows it
                // and also ends the busy state, so the user can type again.
                Queue::main().async([weak, message = error->localizedDescription()] {
                    if (weak)
                        weak->configureControls(message);
                });
                return;
            }
            if (!mount) {
                Queue::main().async([weak, password, device] {
                    if (!weak)
                        return;
                    // The OK is recorded before the sheet ends. The other way round, the window's
                    // finished handler could answer with a cancel first, and this answer would be
                    // dropped.
                    weak->answer(ModalResponse::OK, password, device);
                    weak->endSheet(1);
                });
                return;
            }
            // A failed save only raises an alert: the device has accepted the password, so the
            // backup and the OK still follow.
            if (auto saved = KeychainPersistence::saveToKeychain(password, account, KeychainItem::password); !saved) {
                UserAlert::Parameters alert;
                alert.message = L10n::format(L10n::text("ENTER_PASSWORD_PWD_SAVE",
                                                        "Password verified, but the password was not saved to the keyring: %@", ""),
                                             {saved.error().localizedDescription()});
                alert.firstButton.title = L10n::text("ALERT_CONFIRM_OK", "OK", "OK");
                UserAlert::show(std::move(alert));
            }
            Queue::main().async([weak, client, password, device, deviceGUID, backupGUID] {
                if (!weak)
                    return;
                // Passed on as the backup's completion, so the sheet stays up and busy until the
                // backup calls it. The controller is tested again because it may have gone in the
                // meantime.
                auto finish = [weak, password, device] {
                    if (!weak)
                        return;
                    weak->answer(ModalResponse::OK, password, device);
                    weak->endSheet(1);
                };
                auto owner = client.lock();
                std::shared_ptr<UserInterface> ui = owner ? owner->uiDelegate() : nullptr;
                if (!ui) {
                    // The password is accepted and kept; only the keys cannot be backed up now.
                    Logger::shared().logError("okButtonClicked: no user interface to back up the keys of " +
                                                  backupGUID.value_or(deviceGUID),
                                              LogCategory::general);
                    // Without a user interface the backup is skipped, but the caller still gets
                    // its OK and the sheet still closes.
                    finish();
                    return;
                }
                ui->backupContainerKeys(deviceGUID, backupGUID, password, device, finish);
            });
        });
}

void EnterPasswordViewController::cancelButtonClicked()
{
    // The button is disabled while a check runs, so a cancel from here does not compete with a
    // check in progress.
    if (!dialogs::shownSheet(this))
        return;
    answer(ModalResponse::cancel, std::nullopt, false);
    endSheet(0);
}

// The single way out for a result. After an accepted password the OK goes out first; when the
// finished handler or the destructor then calls with cancel or abort, answered_ is already true
// and the call returns. A controller that was given no callback returns here as well.
void EnterPasswordViewController::answer(ModalResponse response, std::optional<std::string> password, bool device)
{
    if (answered_ || !callback)
        return;
    answered_ = true;
    // The callback is moved out and then set to null explicitly, since a moved-from std::function
    // has no defined content.
    Callback done = std::move(callback);
    callback = nullptr;
    // The closure owns the callback and the password and does not refer to this, because the
    // destructor also answers and the closure may run after the controller is gone.
    auto run = [done = std::move(done), response, password = std::move(password), device]() mutable {
        done(response, std::move(password), device);
    };
    // Without a driver client there is no queue to use, so the callback runs at once on the
    // calling thread.
    if (dataSource)
        dataSource->notificationQueue().async(std::move(run));
    else
        run();
}

// Does nothing when the view is no longer in a shown sheet, so a late completion may call it after
// the sheet has closed.
void EnterPasswordViewController::endSheet(int response)
{
    if (QDialog* sheet = dialogs::shownSheet(this))
        kit::endSheet(sheet, response);
}

}  // namespace quiven
