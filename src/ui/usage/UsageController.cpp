#include "ui/usage/UsageController.h"

#include "common/shell/Container.h"
#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "foundation/logger/Logger.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/NSInfo.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/SummaryPane.h"
#include "ui/kit/WindowController.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <algorithm>

namespace quiven {

UsageController::UsageController(QWidget* parent) : SummaryViewController(std::nullopt, parent) {}

void UsageController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::usageController, SceneIdentifier::usageController,
                                     [] { return new UsageController; });
}

void UsageController::inject(const std::shared_ptr<Container>& container)
{
    container_ = container;
    if (container_)
        dataSource_ = container_->resolve<DriverClient>();
}

std::optional<std::string> UsageController::displayedDevice() const
{
    auto client = dataSource();
    if (!client)
        return std::nullopt;
    const auto devices = client->connectedDevices();
    if (currentlyDisplayed && std::find(devices.begin(), devices.end(), *currentlyDisplayed) != devices.end())
        return currentlyDisplayed;
    if (devices.empty())
        return std::nullopt;
    return devices.front();
}

void UsageController::refresh()
{
    SummaryPane* const view = pane();
    if (!view)
        return;
    auto client = dataSource();
    const auto fguid = displayedDevice();
    if (!client || !fguid) {
        view->setTexts(tr("No device connected"), {});
        view->setRows({});
        return;
    }
    const auto name = deviceName(client->getHWConfForDevice(*fguid), client->getFWInfoForDevice(*fguid), *fguid);
    const auto containers = client->getContainerGUIDsForDevice(*fguid);
    const size_t count = containers ? containers->size() : 0;
    view->setTexts(QString::fromStdString(name), count == 1 ? tr("1 container") : tr("%1 containers").arg(count));
    std::vector<std::pair<QString, QString>> rows;
    for (const std::string& nguid : containers.value_or(std::vector<std::string>{})) {
        const auto type = client->getTypeForContainer(*fguid, nguid).value_or("");
        rows.emplace_back(QString::fromStdString(containerName(client->getNSInfoForContainer(*fguid, nguid), nguid)),
                          type.empty() ? tr("Not attached") : QString::fromStdString(type));
    }
    view->setRows(rows);
}

void UsageController::addButtonClicked()
{
    const auto fguid = displayedDevice();
    QWidget* window = viewWindow();
    if (!fguid || !window) {
        Logger::shared().log("addButtonClicked: no device or no window", LogCategory::default_);
        return;
    }
    WindowController* sheet =
        StoryboardManager::instantiateWindowController(StoryboardName::newContainer, SceneIdentifier::newContainerWindow);
    if (!sheet || !sheet->window()) {
        delete sheet;
        return;
    }
    sheet->window()->setProperty("fguid", QString::fromStdString(*fguid));
    kit::beginSheet(window, sheet->window(), [window = QPointer<QDialog>(sheet->window())](int) {
        if (window)
            window->deleteLater();
    });
}

bool UsageController::canCreateContainer() const
{
    auto client = dataSource();
    const auto fguid = displayedDevice();
    return client && fguid && !client->getDeviceDFUState(*fguid).value_or(false);
}

void UsageController::closeBarPopovers() {}

QWidget* UsageController::viewWindow() const { return isVisible() ? window() : nullptr; }

}  // namespace quiven
