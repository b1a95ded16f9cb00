// The device actions that open a sheet or a window where the work happens: rename, change
// password, the recovery-firmware backup and restore, erase of orphaned SSDs, a firmware update
// from a picked file and the capture of diagnostic logs.
#include "ui/shell/MainViewController.h"

#include "shell/AppDelegateBase.h"
#include "driverclient/DriverClient.h"
#include "foundation/L10n.h"
#include "telemetry/logs/LoggerService.h"
#include "ui/dialogs/DestructiveActionType.h"
#include "ui/dialogs/views/ChangePasswordController.h"
#include "ui/dialogs/views/DestructiveActionWindowController.h"
#include "ui/dialogs/views/RenameController.h"
#include "ui/kit/FilePickerService.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"
#include "ui/update/DFUBackupRestoreController.h"
#include "ui/update/UpdateController.h"
#include "update/UpdateError.h"
#include "update/UpdateProduct.h"

#include <QtWidgets/QDialog>

namespace quiven::shell {

template <class Sheet>
void MainViewController::presentDeviceSheet(StoryboardName storyboard, SceneIdentifier scene, const std::string& fguid)
{
    quiven::WindowController* controller = StoryboardManager::instantiateWindowController(storyboard, scene);
    auto* sheet = controller ? dynamic_cast<Sheet*>(controller->contentViewController()) : nullptr;
    QDialog* dialog = controller ? controller->window() : nullptr;
    if (!controller || !dialog || !sheet) {
        delete dialog;
        delete controller;
        return;
    }
    controller->setParent(dialog);
    sheet->fguid = fguid;
    sheet->dataSource = dataSource;
    QWidget* top = window();
    if (top == this) {
        // Without a window nothing is shown.
        delete dialog;
        return;
    }
    kit::beginSheet(top, dialog, [dialog = QPointer<QDialog>(dialog)](int) {
        if (dialog)
            dialog->deleteLater();
    });
}

void MainViewController::renameDeviceMenuItemClicked(QObject* sender)
{
    if (auto fguid = deviceOf(sender))
        presentDeviceSheet<RenameController>(StoryboardName::renameController, SceneIdentifier::renameWindowController,
                                             *fguid);
}

void MainViewController::changeDevicePasswordMenuItemClicked(QObject* sender)
{
    auto fguid = deviceOf(sender);
    if (!fguid)
        return;
    // A device without a device password is set up first: the set-up check answers the change.
    if (dataSource->deviceNeedsSetup(*fguid)) {
        dataSource->notifyOnDemand();
        return;
    }
    presentDeviceSheet<ChangePasswordController>(StoryboardName::changePassword,
                                                 SceneIdentifier::changePasswordController, *fguid);
}

void MainViewController::deviceDFUMenuItemClicked(QObject* sender)
{
    auto fguid = deviceOf(sender);
    if (!fguid)
        return;
    QDialog* dialog = DFUBackupRestoreController::makeSheetWindow(*fguid, dataSource);
    if (!dialog)
        return;
    QWidget* top = window();
    if (top == this) {
        delete dialog;
        return;
    }
    dfuBackupRestoreOpen = true;
    QPointer<MainViewController> weak(this);
    kit::beginSheet(top, dialog, [weak, dialog = QPointer<QDialog>(dialog)](int) {
        if (weak)
            weak->dfuBackupRestoreOpen = false;
        if (dialog)
            dialog->deleteLater();
    });
}

void MainViewController::openDestructiveWindow(const DestructiveActionType& actionType, const std::string& fguid)
{
    // Without a parent window the controller shows its own window at once; one already open for
    // the same action and device is brought forward instead.
    DestructiveActionWindowController::present(dataSource, actionType, fguid, std::nullopt, nullptr, [] {});
}

void MainViewController::orphanMenuItemClicked(QObject* sender)
{
    auto fguid = deviceOf(sender);
    if (!fguid || !appDelegate())
        return;
    openDestructiveWindow(DestructiveActionType::eraseOrphan(displayName(*fguid)), *fguid);
}

void MainViewController::manualFirmwareUpdateMenuItemClicked(QObject* sender)
{
    auto fguid = deviceOf(sender);
    if (!fguid)
        return;
    QPointer<MainViewController> weak(this);
    FilePickerService::pickFiles(
        QString::fromStdString(
            L10n::text("DEVICE_MANUAL_FIRMWARE_UPDATE_PICKER_TITLE", "Select Firmware Update", "")),
        QString::fromStdString(L10n::text("DEVICE_MANUAL_FIRMWARE_UPDATE_PICKER_PROMPT", "Update", "")),
        {"fw", "part"}, false, [weak, fguid = *fguid](std::optional<QList<QUrl>> files) {
            if (!weak || !files || files->isEmpty())
                return;
            std::optional<UpdateProduct> product = UpdateProduct::make(fguid, weak->dataSource);
            if (!product) {
                UpdateError::updateStart().showAlert();
                return;
            }
            // The image is not checked here: the update window and the device report a bad one.
            product->images = UpdateImages::install({files->front().toLocalFile().toStdString()});
            product->updateType = UpdateType::install;
            if (QDialog* shown = UpdateController::present({*product}, weak->dataSource)) {
                shown->show();
                shown->raise();
                shown->activateWindow();
            }
        });
}

void MainViewController::captureMenuItemClicked(QObject* sender)
{
    if (auto fguid = deviceOf(sender))
        LoggerService::shared().captureLogs(*fguid, dataSource);
}

}  // namespace quiven::shell
