#include "ui/dialogs/views/InfoController.h"

#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "logpages/NSInfo.h"
#include "ui/kit/SheetWindow.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/SummaryPane.h"
#include "ui/kit/WindowController.h"
#include "ui/status/DeviceSummary.h"

#include <QtCore/QPointer>

namespace quiven {

InfoController::InfoController(QWidget* parent) : SummaryViewController(tr("Done"), parent) {}

void InfoController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::infoController, SceneIdentifier::infoWindow, []() -> QObject* {
        auto* window = new SheetWindow;
        window->resize(420, 200);
        return new WindowController(window, new InfoController);
    });
}

void InfoController::present(QWidget* on, const std::string& fguid, const std::optional<std::string>& nguid,
                             std::weak_ptr<DriverClient> dataSource, std::function<void()> completion)
{
    auto fail = [&] {
        if (completion)
            completion();
    };
    if (!on)
        return fail();
    WindowController* controller =
        StoryboardManager::instantiateWindowController(StoryboardName::infoController, SceneIdentifier::infoWindow);
    auto* info = controller ? dynamic_cast<InfoController*>(controller->contentViewController()) : nullptr;
    if (!controller || !controller->window() || !info) {
        if (controller)
            delete controller->window();
        return fail();
    }
    info->fguid = fguid;
    info->nguid = nguid;
    info->dataSource = std::move(dataSource);
    QDialog* window = controller->window();
    kit::beginSheet(on, window, [window = QPointer<QDialog>(window), completion = std::move(completion)](int) {
        if (window)
            window->deleteLater();
        if (completion)
            completion();
    });
}

void InfoController::refresh()
{
    SummaryPane* const view = pane();
    if (!view)
        return;
    auto client = dataSource.lock();
    if (!client || fguid.empty()) {
        view->setTexts(tr("No device"), {});
        return;
    }
    const DeviceSummary s = deviceSummary(*client, fguid);
    if (nguid) {
        const auto container = containerName(client->getNSInfoForContainer(fguid, *nguid), *nguid);
        view->setTexts(QString::fromStdString(container), tr("Container on “%1”").arg(QString::fromStdString(s.name)));
        return;
    }
    view->setTexts(QString::fromStdString(s.name), {});
    view->setRows({{tr("Type"), QString::fromStdString(s.type)},
                    {tr("Firmware Version"), QString::fromStdString(s.firmware)},
                    {tr("Config"), QString::fromStdString(s.config)}});
}

}  // namespace quiven
