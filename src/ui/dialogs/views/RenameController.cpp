/*
 * Edits the name of a device, or of one of its containers when nguid is set, and hands the new
 * name to the driver client. viewDidLoad builds the widgets and refresh fills them from the
 * client's current data. Apply locks the controls, then ends the sheet at once, reports a refusal
 * through showFailure, or waits for the client's answer, which is brought back to the main queue
 * before a widget is touched. Title, name lookup and request all depend on nguid, so it has to
 * keep its value while a rename is under way.
 */
#include "ui/dialogs/views/RenameController.h"

#include "deviceapi/DriverError.h"
#include "deviceapi/LocalizedError.h"
#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "alert/UserAlert.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/NSInfo.h"
#include "platform/dispatch/Dispatch.h"
#include "ui/dialogs/RenameTexts.h"
#include "ui/kit/Image.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/SheetWindow.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"
#include "ui/kit/core/DeviceIconName.h"

#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace quiven {

using platform::dispatch::Queue;

RenameController::RenameController(QWidget* parent)
    : DeviceSheetController(parent),
      titleDeviceFormat(RenameTexts::titleDeviceFormat()),
      titleContainerFormat(RenameTexts::titleContainerFormat())
{
    setObjectName("renameController");
}

void RenameController::registerScene()
{
    // The lambda holds no state: each run builds a new window with its own controller, so typed
    // text and locked controls stay with one sheet.
    StoryboardManager::registerScene(StoryboardName::renameController, SceneIdentifier::renameWindowController,
                                     []() -> QObject* {
                                         auto* window = new SheetWindow;
                                         window->setObjectName("renameWindow");
                                         window->resize(440, 150);
                                         return new WindowController(window, new RenameController);
                                     });
}

void RenameController::viewDidLoad()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(16);
    renameImage = new kit::ImageView(this);
    renameImage->setFixedSize(64, 64);
    layout->addWidget(renameImage, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    renameTitle = new QLabel(this);
    // Names are free text. Without the plain format QLabel would guess, and a name such as
    // "<b>Disk</b>" would appear as a bold "Disk".
    renameTitle->setTextFormat(Qt::PlainText);
    renameTitle->setWordWrap(true);
    QFont bold = renameTitle->font();
    bold.setBold(true);
    renameTitle->setFont(bold);
    column->addWidget(renameTitle);
    newName = new QLineEdit(this);
    newName->setMinimumWidth(300);
    column->addWidget(newName);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancelButton = new QPushButton(QString::fromStdString(L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel")), this);
    applyButton = new QPushButton(QString::fromStdString(L10n::text("RENAME_APPLY", "Apply", "Apply the new name")), this);
    // As the default button, Apply is also pressed by Return in the name field; once
    // disableControls has run, Return sends nothing more.
    applyButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addWidget(applyButton);
    column->addLayout(buttons);
    layout->addLayout(column, 1);

    connect(applyButton, &QPushButton::clicked, this, [this] { applyButtonClicked(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelButtonClicked(); });
}

// Asks the client afresh on each call instead of keeping a copy, so refresh and the comparison in
// apply both work with the name as the client knows it at that moment.
std::string RenameController::currentName() const
{
    if (nguid)
        return containerName(dataSource->getNSInfoForContainer(fguid, *nguid), *nguid);
    return deviceName(dataSource->getHWConfForDevice(fguid), dataSource->getFWInfoForDevice(fguid), fguid);
}

void RenameController::refresh()
{
    // The widgets are null until viewDidLoad has run, and every lookup below needs the client, so
    // nothing is filled until both are there.
    if (!renameTitle || !dataSource)
        return;
    const std::string name = currentName();
    // A device shows its own model's picture, as its information sheet does; a model the
    // application does not know shows the desktop enclosure's. A container shows the picture of
    // containers, but on the portable device that of the device it is on, whose enclosure the
    // picture of containers is not.
    const bool tessuk = dataSource->getDeviceTypeForDevice(fguid) == DeviceType::tessuk;
    const char* picture = tessuk ? "tessuk" : nguid ? deviceIconName : "dorvex_icon";
    renameImage->setImage(kit::Image::named(QString::fromUtf8(picture)));
    renameTitle->setText(QString::fromStdString(L10n::format(nguid ? titleContainerFormat : titleDeviceFormat, {name})));
    newName->setText(QString::fromStdString(name));
    // The old name is selected, so that typing replaces it.
    newName->selectAll();
    // Focus goes to the field explicitly, as typing replaces the selected name only when the field
    // receives the keys.
    newName->setFocus(Qt::OtherFocusReason);
}

// Read-only rather than disabled, so the typed name stays readable and selectable while the
// request runs. Only showFailure undoes this; on success the sheet ends with the controls still
// locked.
void RenameController::disableControls()
{
    newName->setReadOnly(true);
    applyButton->setEnabled(false);
    cancelButton->setEnabled(false);
}

void RenameController::showFailure(const std::string& message)
{
    // Posting to the main queue lets this be called from apply as well as from a client callback.
    // The controller may be destroyed before the block runs, hence the weak pointer, which is
    // checked before the first widget is used.
    Queue::main().async([weak = QPointer<RenameController>(this), message] {
        if (!weak)
            return;
        // The controls are unlocked before the alert is shown, and the text is left alone, so the
        // refused name can be corrected instead of typed again.
        weak->newName->setReadOnly(false);
        weak->applyButton->setEnabled(true);
        weak->cancelButton->setEnabled(true);
        UserAlert::show(RenameTexts::failure(message));
    });
}

void RenameController::applyButtonClicked()
{
    if (nguid)
        renameContainer();
    else
        renameDevice();
}

void RenameController::renameContainer() { apply(true); }

void RenameController::renameDevice() { apply(false); }

// checkName decides only whether the name is checked beforehand; which request is sent depends on
// nguid. applyButtonClicked keeps the two in step, and a direct caller of renameContainer or
// renameDevice has to do the same.
void RenameController::apply(bool checkName)
{
    auto* sheet = qobject_cast<QDialog*>(window());
    QWidget* parent = sheet ? kit::sheetParent(sheet) : nullptr;
    // The presenters always give both; a sheet without them has nothing to rename.
    if (!sheet || !parent || !dataSource)
        return;
    // Locked before anything is sent, so a second click cannot start another rename. From here on
    // each path has to end the sheet or go through showFailure, or the form would stay locked.
    disableControls();
    const std::string wanted = newName->text().toStdString();
    // An exact comparison: with "Data" as the current name, "Data" ends the sheet without a
    // request, while "data" counts as new and goes on. It comes before the name check, so a
    // container's own unchanged name is never put to it.
    if (wanted == currentName()) {
        kit::endSheet(sheet, 1);
        return;
    }
    if (checkName) {
        // A refusal here is known at once, so the device gets no rename request. Device names skip
        // this step, and a refusal of theirs can come only with the answer to the request.
        if (const std::optional<DriverError> refused = dataSource->checkContainerName(fguid, wanted)) {
            showFailure(refused->localizedDescription());
            return;
        }
    }
    // The answer comes on the driver client's queue; the controller is looked at only on the
    // main thread, where it may have gone meanwhile.
    auto finish = [weak = QPointer<RenameController>(this),
                   sheet = QPointer<QDialog>(sheet)](const std::optional<LocalizedError>& error) {
        // Both pointers are tested inside the block, not when the answer arrives, because the
        // sheet can go away between the two. An answer that comes too late is dropped without an
        // alert.
        Queue::main().async([weak, sheet, error] {
            if (!weak)
                return;
            if (error) {
                weak->showFailure(error->localizedDescription());
                return;
            }
            if (sheet)
                kit::endSheet(sheet, 1);
        });
    };
    // Both requests report through the same finish. The container callback also delivers a string,
    // which is ignored, so the error alone decides between success and failure.
    if (nguid)
        dataSource->changeContainerNameOnDevice(
            fguid, *nguid, wanted,
            [finish](std::optional<std::string>, std::optional<LocalizedError> error) { finish(error); });
    else
        dataSource->setNameOfDevice(fguid, wanted, [finish](std::optional<LocalizedError> error) { finish(error); });
}

void RenameController::cancelButtonClicked()
{
    auto* sheet = qobject_cast<QDialog*>(window());
    // endSheet is called only for a dialog that has a sheet parent; shown in another way, the
    // button does nothing.
    if (sheet && kit::sheetParent(sheet))
        kit::endSheet(sheet, 0);
}

}  // namespace quiven
