#include "ui/update/DFUBackupRestoreController.h"

#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "ui/kit/SheetWindow.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/SummaryPane.h"
#include "ui/kit/WindowController.h"

#include <QtWidgets/QDialog>

namespace quiven {

DFUBackupRestoreController::DFUBackupRestoreController(QWidget* parent) : SummaryViewController(tr("Cancel"), parent)
{
    setObjectName("backupRestoreController");
}

void DFUBackupRestoreController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::backupRestoreController, SceneIdentifier::backupRestoreWindowController,
                                     []() -> QObject* {
                                         auto* window = new SheetWindow;
                                         window->setObjectName("backupRestoreWindow");
                                         window->resize(460, 170);
                                         return new WindowController(window, new DFUBackupRestoreController);
                                     });
}

QDialog* DFUBackupRestoreController::makeSheetWindow(const std::string& fguid, std::shared_ptr<DriverClient> dataSource)
{
    WindowController* controller = StoryboardManager::instantiateWindowController(
        StoryboardName::backupRestoreController, SceneIdentifier::backupRestoreWindowController);
    auto* sheet = controller ? dynamic_cast<DFUBackupRestoreController*>(controller->contentViewController()) : nullptr;
    QDialog* window = controller ? controller->window() : nullptr;
    if (!controller || !window || !sheet || !dataSource) {
        delete window;
        delete controller;
        return nullptr;
    }
    controller->setParent(window);
    sheet->fguid = fguid;
    sheet->dataSource = dataSource;
    sheet->dfuBoot = dataSource->getDeviceDFUState(fguid).value_or(false);
    sheet->refresh();
    return window;
}

void DFUBackupRestoreController::refresh()
{
    SummaryPane* const view = pane();
    if (!view || !dataSource)
        return;
    const QString name = QString::fromStdString(
        deviceName(dataSource->getHWConfForDevice(fguid), dataSource->getFWInfoForDevice(fguid), fguid));
    if (dfuBoot)
        view->setTexts(tr("Restore the firmware of “%1”").arg(name),
                       tr("The device runs its recovery firmware. Restoring puts its firmware back from a backup."));
    else
        view->setTexts(tr("Back up the recovery firmware of “%1”").arg(name),
                       tr("A backup of the recovery firmware lets the device be restored later."));
}

}  // namespace quiven
