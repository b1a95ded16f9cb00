#include "ui/dialogs/views/ChangePasswordController.h"

#include "ui/kit/SheetWindow.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/SummaryPane.h"
#include "ui/kit/WindowController.h"

namespace quiven {

ChangePasswordController::ChangePasswordController(QWidget* parent) : DeviceSheetController(parent)
{
    setObjectName("changePasswordController");
}

void ChangePasswordController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::changePassword, SceneIdentifier::changePasswordController,
                                     []() -> QObject* {
                                         auto* window = new SheetWindow;
                                         window->setObjectName("changePasswordWindow");
                                         window->resize(420, 160);
                                         return new WindowController(window, new ChangePasswordController);
                                     });
}

void ChangePasswordController::refresh()
{
    if (SummaryPane* view = pane())
        view->setTexts(tr("Change the password of “%1”").arg(targetName()),
                       nguid ? tr("The container's data stays as it is.") : tr("The device's containers stay as they are."));
}

}  // namespace quiven
