#include "ui/status/views/StatusController.h"

#include "driverclient/DriverClient.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/SummaryPane.h"
#include "ui/status/DeviceSummary.h"


#include <algorithm>

namespace quiven {

StatusController::StatusController(QWidget* parent) : SummaryViewController(std::nullopt, parent) {}

void StatusController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::statusController, SceneIdentifier::statusController,
                                     [] { return new StatusController; });
}

void StatusController::setDataSource(std::weak_ptr<DriverClient> dataSource)
{
    dataSource_ = std::move(dataSource);
    refresh();
}

void StatusController::setCurrentlyDisplayed(std::optional<std::string> fguid)
{
    currentlyDisplayed_ = std::move(fguid);
    refresh();
}

void StatusController::refresh()
{
    SummaryPane* const view = pane();
    if (!view)
        return;
    auto client = dataSource();
    std::optional<std::string> fguid;
    if (client) {
        const auto devices = client->connectedDevices();
        if (currentlyDisplayed_ && std::find(devices.begin(), devices.end(), *currentlyDisplayed_) != devices.end())
            fguid = currentlyDisplayed_;
        else if (!devices.empty())
            fguid = devices.front();
    }
    if (!fguid) {
        view->setTexts(tr("No device connected"), {});
        view->setRows({});
        return;
    }
    const DeviceSummary s = deviceSummary(*client, *fguid);
    view->setTexts(QString::fromStdString(s.name), s.recovery ? tr("Firmware Recovery mode") : tr("Running"));
    const auto containers = client->getContainerGUIDsForDevice(*fguid);
    view->setRows({{tr("Model"), QString::fromStdString(s.type)},
                    {tr("Firmware Version"), QString::fromStdString(s.firmware)},
                    {tr("Containers"), QString::number(containers ? containers->size() : 0)},
                    {tr("Device GUID"), QString::fromStdString(*fguid)}});
}

}  // namespace quiven
