#include "ui/dialogs/views/NewContainerViewController.h"

#include "common/shell/Container.h"
#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "ui/kit/SheetWindow.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/SummaryPane.h"
#include "ui/kit/WindowController.h"

namespace quiven {

namespace {

QString localized(const char* key, const char* english, const char* comment = "")
{
    return QString::fromStdString(L10n::text(key, english, comment));
}

}  // namespace

NewContainerViewController::NewContainerViewController(QWidget* parent)
    : SummaryViewController(localized("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel"), parent)
{
}

void NewContainerViewController::registerScene()
{
    StoryboardManager::registerScene(StoryboardName::newContainer, SceneIdentifier::newContainerWindow, []() -> QObject* {
        auto* window = new SheetWindow;
        window->resize(460, 220);
        return new WindowController(window, new NewContainerViewController);
    });
}

void NewContainerViewController::inject(const std::shared_ptr<Container>& container)
{
    if (container)
        dataSource_ = container->resolve<DriverClient>();
}

void NewContainerViewController::setUpForm()
{
    loadViewIfNeeded();
    refresh();
}

void NewContainerViewController::refresh()
{
    SummaryPane* const view = pane();
    if (!view)
        return;
    auto client = dataSource();
    const QString title = localized("NEW_CONTAINER_TITLE", "New Container");
    if (!client || !currentGUID) {
        view->setTexts(title, {});
        view->setRows({});
        return;
    }
    std::vector<std::pair<QString, QString>> rows;
    for (const auto& [fguid, formats] : allFormats) {
        const auto name = deviceName(client->getHWConfForDevice(fguid), client->getFWInfoForDevice(fguid), fguid);
        rows.emplace_back(QString::fromStdString(name), QString::fromStdString(L10n::text("NEW_CONTAINER_FORMAT_COUNT", "%u LBA formats", "", {uint64_t(formats.size())})));
    }
    const auto name =
        deviceName(client->getHWConfForDevice(*currentGUID), client->getFWInfoForDevice(*currentGUID), *currentGUID);
    view->setTexts(title, QString::fromStdString(L10n::text("NEW_CONTAINER_ON_DEVICE", "On “%@“", "", {name})));
    view->setRows(rows);
}

}  // namespace quiven
