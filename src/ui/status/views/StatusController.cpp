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
        return;
    }
    const DeviceSummary s = deviceSummary(*client, *fguid);
    QString detail = tr("%1 · Firmware %2").arg(QString::fromStdString(s.type), QString::fromStdString(s.firmware));
    if (s.recovery)
        detail += tr(" · Firmware Recovery mode");
    pane_->setTexts(QString::fromStdString(s.name), detail);
}

QString StatusController::headline() const { return pane_ ? pane_->headline() : QString(); }
QString StatusController::detail() const { return pane_ ? pane_->detail() : QString(); }

}  // namespace quiven
