#include "ui/dialogs/views/EnterPasswordViewController.h"

#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "platform/dispatch/Dispatch.h"
#include "ui/kit/NoAutofillSecureTextField.h"
#include "ui/kit/SheetWindow.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

EnterPasswordViewController::EnterPasswordViewController(QWidget* parent)
    : ViewController(parent),
      containerTitle(L10n::text("ENTER_PWD_CONTAINER_DEVICE", "Enter container or device password",
                                "Enter container or device password")),
      deviceTitle(L10n::text("ENTER_PWD_DEVICE", "Enter device password", "Enter device password")),
      bodyTextFormat(L10n::text("ENTER_PWD_BODY", "Unlock container “%@“ to mount its volume(s).", "")),
      bodyTextDeleteFormat(L10n::text("ENTER_PWD_DELETE_BODY", "Unlock container “%@“ to delete its volume(s).", "")),
      deviceLabel(L10n::text("ENTER_PWD_DEVICE_PWD", "Device password", "")),
      plainLabel(L10n::text("ENTER_PWD_PLAIN_PWD", "Password", ""))
{
    setObjectName("enterPasswordViewController");
}

EnterPasswordViewController::~EnterPasswordViewController()
{
    // A sheet that goes unanswered (its window closed with its parent) still answers, so that
    // whoever waits for the password is not left waiting.
    answer(ModalResponse::abort, std::nullopt, false);
}

void EnterPasswordViewController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::enterPassword, SceneIdentifier::enterPasswordWindow,
                                     []() -> QObject* {
                                         auto* window = new SheetWindow;
                                         window->setObjectName("enterPasswordWindow");
                                         window->resize(440, 210);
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
    if (!controller || !window || !content) {
        delete window;
        delete controller;
        return nullptr;
    }
    // The window owns its controller from now on.
    controller->setParent(window);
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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(8);
    titleField = new QLabel(this);
    titleField->setObjectName("titleField");
    QFont bold = titleField->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() + 1);
    titleField->setFont(bold);
    bodyField = new QLabel(this);
    bodyField->setObjectName("bodyField");
    bodyField->setWordWrap(true);
    passwordLabel = new QLabel(this);
    passwordLabel->setObjectName("passwordLabel");
    passwordField = new NoAutofillSecureTextField(this);
    passwordField->setObjectName("passwordField");
    errorLabel = new QLabel(this);
    errorLabel->setObjectName("errorLabel");
    errorLabel->setWordWrap(true);
    QPalette red = errorLabel->palette();
    red.setColor(QPalette::WindowText, QColor(0xff, 0x6b, 0x60));
    errorLabel->setPalette(red);
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName("cancelButton");
    okButton = new QPushButton(tr("OK"), this);
    okButton->setObjectName("okButton");
    okButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(okButton);
    layout->addWidget(titleField);
    layout->addWidget(bodyField);
    layout->addSpacing(6);
    layout->addWidget(passwordLabel);
    layout->addWidget(passwordField);
    layout->addWidget(errorLabel);
    layout->addStretch(1);
    layout->addLayout(buttons);
    connect(okButton, &QPushButton::clicked, this, [this] { okButtonClicked(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelButtonClicked(); });
}

void EnterPasswordViewController::viewWillAppear()
{
    ViewController::viewWillAppear();
    std::optional<NSInfo> nsinfo;
    if (dataSource && fguid && nguid)
        nsinfo = dataSource->getNSInfoForContainer(*fguid, *nguid);
    const std::string name = containerName(nsinfo, nguid.value_or(""));
    bodyField->setText(qs(L10n::format(forDelete.value_or(false) ? bodyTextDeleteFormat : bodyTextFormat, {name})));
    configureControls(std::nullopt);
}

void EnterPasswordViewController::configureControls(const std::optional<std::string>& errorMessage)
{
    if (!titleField)
        return;
    errorLabel->setText(errorMessage ? qs(*errorMessage) : QString());
    errorLabel->setVisible(errorMessage.has_value());
    passwordField->setReadOnly(false);
    okButton->setEnabled(true);
    cancelButton->setEnabled(true);
    titleField->setText(qs(isDevice() ? deviceTitle : containerTitle));
    passwordLabel->setText(qs(isDevice() ? deviceLabel : plainLabel));
}

void EnterPasswordViewController::setBusy()
{
    passwordField->setReadOnly(true);
    okButton->setEnabled(false);
    cancelButton->setEnabled(false);
}

void EnterPasswordViewController::okButtonClicked()
{
    if (answered_ || !dataSource || !fguid || !nguid)
        return;
    setBusy();
    const std::string password = passwordField->text().toStdString();
    const bool device = isDevice();
    QPointer<EnterPasswordViewController> weak(this);
    dataSource->verifyContainerPasswordOnDevice(
        *fguid, *nguid, password, device,
        [weak, password, device](std::optional<std::string>, std::optional<LocalizedError> error) {
            // On the driver client's queue: only the main queue touches the sheet.
            platform::dispatch::Queue::main().async([weak, password, device, error] {
                if (!weak)
                    return;
                if (error) {
                    weak->configureControls(error->localizedDescription());
                    return;
                }
                weak->answer(ModalResponse::OK, password, device);
                weak->endSheet(1);
            });
        });
}

void EnterPasswordViewController::cancelButtonClicked()
{
    answer(ModalResponse::cancel, std::nullopt, false);
    endSheet(0);
}

void EnterPasswordViewController::answer(ModalResponse response, std::optional<std::string> password, bool device)
{
    if (answered_ || !callback)
        return;
    answered_ = true;
    Callback done = std::move(callback);
    callback = nullptr;
    auto run = [done = std::move(done), response, password = std::move(password), device]() mutable {
        done(response, std::move(password), device);
    };
    if (dataSource)
        dataSource->notificationQueue().async(std::move(run));
    else
        run();
}

void EnterPasswordViewController::endSheet(int response)
{
    if (auto* dialog = qobject_cast<QDialog*>(window()); dialog && dialog != static_cast<QWidget*>(this))
        kit::endSheet(dialog, response);
}

}  // namespace quiven
