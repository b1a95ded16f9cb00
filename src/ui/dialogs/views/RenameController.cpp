#include "ui/dialogs/views/RenameController.h"

#include "ui/kit/SheetWindow.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/SummaryPane.h"
#include "ui/kit/WindowController.h"

namespace quiven {

RenameController::RenameController(QWidget* parent) : DeviceSheetController(parent) { setObjectName("renameController"); }

void RenameController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::renameController, SceneIdentifier::renameWindowController,
                                     []() -> QObject* {
                                         auto* window = new SheetWindow;
                                         window->setObjectName("renameWindow");
                                         window->resize(420, 160);
                                         return new WindowController(window, new RenameController);
                                     });
}

void RenameController::refresh()
{
    if (SummaryPane* view = pane())
        view->setTexts(tr("Rename “%1”").arg(targetName()),
                       nguid ? tr("The container keeps its data under its new name.")
                             : tr("The device keeps its containers under its new name."));
}

}  // namespace quiven
