#include "ui/dialogs/views/DFUModeController.h"

#include "common/shell/AppDelegateBase.h"
#include "driverclient/DriverClient.h"
#include "ui/kit/SheetWindow.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/SummaryPane.h"
#include "ui/kit/WindowController.h"
#include "ui/status/DeviceSummary.h"


namespace quiven {

DFUModeController::DFUModeController(QWidget* parent) : SummaryViewController(tr("OK"), parent) {}

DFUModeController::~DFUModeController()
{
    if (markedOpen_)
        if (AppDelegateBase* delegate = appDelegate())
            delegate->dfuWindowOpen = false;
}

void DFUModeController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::recoveryModeController, SceneIdentifier::recoveryModeWindowController,
                                     []() -> QObject* {
                                         auto* window = new SheetWindow;
                                         window->resize(460, 180);
                                         return new WindowController(window, new DFUModeController);
                                     });
}

WindowController* DFUModeController::makeWindowController(const std::string& fguid, std::weak_ptr<DriverClient> dataSource)
{
    WindowController* controller = StoryboardManager::instantiateWindowController(
        StoryboardName::recoveryModeController, SceneIdentifier::recoveryModeWindowController);
    auto* dfu = controller ? dynamic_cast<DFUModeController*>(controller->contentViewController()) : nullptr;
    if (!controller || !controller->window() || !dfu) {
        if (controller)
            delete controller->window();
        return nullptr;
    }
    dfu->fguid = fguid;
    dfu->dataSource = std::move(dataSource);
    if (AppDelegateBase* delegate = appDelegate()) {
        delegate->dfuWindowOpen = true;
        dfu->markedOpen_ = true;
    }
    // The window closes for good: the flag goes with it.
    QObject::connect(controller->window(), &QDialog::finished, dfu, [dfu] {
        if (dfu->markedOpen_)
            if (AppDelegateBase* delegate = appDelegate())
                delegate->dfuWindowOpen = false;
        dfu->markedOpen_ = false;
    });
    return controller;
}

void DFUModeController::refresh()
{
    SummaryPane* const view = pane();
    if (!view)
        return;
    auto client = dataSource.lock();
    const QString name = client ? QString::fromStdString(deviceSummary(*client, fguid).name) : QString::fromStdString(fguid);
    view->setTexts(tr("“%1” is in Firmware Recovery mode").arg(name),
                    tr("The device runs its recovery firmware. Install a firmware update to use its containers again."));
}

}  // namespace quiven
