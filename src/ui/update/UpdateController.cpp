#include "ui/update/UpdateController.h"

#include "cloud/firmware/FirmwareAPIEnumerations.h"
#include "common/shell/AppDelegateBase.h"
#include "ui/kit/SheetWindow.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/SummaryPane.h"
#include "ui/kit/WindowController.h"

#include <QtWidgets/QDialog>

namespace quiven {

UpdateController::UpdateController(QWidget* parent) : SummaryViewController(tr("Later"), parent)
{
    setObjectName("updateController");
}

UpdateController::~UpdateController() { markClosed(); }

void UpdateController::markClosed()
{
    if (markedOpen_)
        if (AppDelegateBase* delegate = appDelegate())
            delegate->updateWindowOpen = false;
    markedOpen_ = false;
}

void UpdateController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::updateController, SceneIdentifier::updateWindowController,
                                     []() -> QObject* {
                                         auto* window = new SheetWindow;
                                         window->setObjectName("updateWindow");
                                         window->resize(480, 240);
                                         return new WindowController(window, new UpdateController);
                                     });
}

QDialog* UpdateController::present(const std::vector<UpdateProduct>& products, std::shared_ptr<DriverClient> dataSource)
{
    WindowController* controller =
        StoryboardManager::instantiateWindowController(StoryboardName::updateController, SceneIdentifier::updateWindowController);
    auto* update = controller ? dynamic_cast<UpdateController*>(controller->contentViewController()) : nullptr;
    QDialog* window = controller ? controller->window() : nullptr;
    if (!controller || !window || !update) {
        delete window;
        delete controller;
        return nullptr;
    }
    controller->setParent(window);
    update->products = products;
    update->dataSource = std::move(dataSource);
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (AppDelegateBase* delegate = appDelegate()) {
        delegate->updateWindowOpen = true;
        update->markedOpen_ = true;
    }
    QObject::connect(window, &QDialog::finished, update, [update] {
        update->markClosed();
        if (QWidget* w = update->window())
            w->close();
    });
    return window;
}

void UpdateController::refresh()
{
    SummaryPane* const view = pane();
    if (!view)
        return;
    std::vector<std::pair<QString, QString>> rows;
    for (const UpdateProduct& product : products) {
        QString offered = product.chosenImage ? QString::fromStdString(product.chosenImage->version) : QString();
        if (offered.isEmpty() && product.images)
            offered = tr("%n image(s) downloaded", "", int(product.images->count()));
        QString versions = QString::fromStdString(product.currentVersionStr);
        if (!offered.isEmpty())
            versions += QStringLiteral("  →  ") + offered;
        rows.emplace_back(QString::fromStdString(std::string(rawValue(product.productName))), versions);
    }
    view->setTexts(tr("Updates are available"), tr("Newer software was found for the products below."));
    view->setRows(rows);
}

}  // namespace quiven
