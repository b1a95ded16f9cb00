#include "ui/status/views/StatusController.h"

#include "driverclient/DriverClient.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/SummaryPane.h"
#include "ui/status/DeviceSummary.h"

#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace quiven {

StatusController::StatusController(QWidget* parent) : ViewController(parent) {}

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

void StatusController::viewDidLoad()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pane_ = new SummaryPane(this);
    layout->addWidget(pane_);
    refresh();
}

void StatusController::viewWillAppear() { refresh(); }

void StatusController::refresh()
{
    if (!pane_)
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
        pane_->setTexts(tr("No device connected"), {});
        pane_->setRows({});
        return;
    }
    const DeviceSummary s = deviceSummary(*client, *fguid);
    pane_->setTexts(QString::fromStdString(s.name), s.recovery ? tr("Firmware Recovery mode") : tr("Running"));
    const auto containers = client->getContainerGUIDsForDevice(*fguid);
    pane_->setRows({{tr("Model"), QString::fromStdString(s.type)},
                    {tr("Firmware Version"), QString::fromStdString(s.firmware)},
                    {tr("Containers"), QString::number(containers ? containers->size() : 0)},
                    {tr("Device GUID"), QString::fromStdString(*fguid)}});
}

QString StatusController::headline() const { return pane_ ? pane_->headline() : QString(); }
QString StatusController::detail() const { return pane_ ? pane_->detail() : QString(); }

}  // namespace quiven
