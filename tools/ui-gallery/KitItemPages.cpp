/*
 * Builds two gallery pages: a table of three sample devices, and the licence sheet pictured before
 * and after its text is scrolled to the end. The table is a live widget placed on its page. The
 * sheet is a window, so it is shown, given time to handle its events, copied into a picture and
 * then closed. That order matters, because the picture holds whatever the window has reached at
 * that moment.
 */
#include "KitItemPages.h"

#include "GalleryPages.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/QuivenColor.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"
#include "ui/kit/devicelist/DeviceItem.h"
#include "ui/kit/license/LicenseViewController.h"
#include "ui/kit/table/TableViewHost.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

namespace quiven::gallery {

namespace {

// The name is read as UTF-8, the GUID and firmware as Latin-1, so keep those two to plain
// characters. An empty sku means the device has no product text, which differs from an empty
// string.
std::shared_ptr<DeviceItem> device(bool hasFault, std::optional<QString> sku, const char* name, const char* guid,
                                   const char* firmware)
{
    return std::make_shared<DeviceItem>(QStringLiteral("externaldrive"), hasFault, std::move(sku), QString::fromUtf8(name),
                                        QString::fromLatin1(guid), QString::fromLatin1(firmware), RegistrationStatus{});
}

}  // namespace

std::unique_ptr<QWidget> deviceListPage()
{
    TableView view{.allowsSelection = true, .hasHeader = true,
                   .headerBackgroundColor = QuivenColor(QuivenColor::Case::Eerie).qColor()};
    // One row each for a healthy device, a faulted one, and one with neither a product nor a
    // firmware text.
    view.items = {device(false, QStringLiteral("Dorvex 12"), "Studio Dorvex", "5A10C3E2D4B60001-00A0B1-0000DE0001", "2.4.1"),
                  device(true, QStringLiteral("Tessuk 2TB"), "Field Tessuk", "5A10C3E2D4B60002-00A0B1-0000DE0002", "1.9.0"),
                  device(false, std::nullopt, "Untitled-5A10C", "5A10C3E2D4B60003-00A0B1-0000DE0003", "")};
    // The column widths add up to 36 + 150 + 150 + 90 + 370 = 796, which fits in the 860 given to
    // the host below.
    view.columns.emplace_back(QStringLiteral("icon"), QString(), ColumnType::Icon, false, true, false, false, 36);
    view.columns.emplace_back(QStringLiteral("name"), QStringLiteral("Name"), ColumnType::Text, false, true, false, false, 150);
    view.columns.emplace_back(QStringLiteral("skuName"), QStringLiteral("Product"), ColumnType::Text, false, true, false, false, 150);
    view.columns.emplace_back(QStringLiteral("firmware"), QStringLiteral("Firmware"), ColumnType::Text, false, true, false, false, 90);
    view.columns.emplace_back(QStringLiteral("fguid"), QStringLiteral("GUID"), ColumnType::Text, false, true, true, false, 370);
    auto* host = new TableViewHost(view);
    host->update(view);
    // 28 for the header and 28 for each of the three rows, 112 in all. Change the factor when
    // adding a device.
    host->setFixedSize(860, 28 + 28 * 3);
    auto* column = new QVBoxLayout;
    column->addWidget(captioned(host, QStringLiteral("DeviceItem rows: Peru tint for a faulted device, Olive otherwise; "
                                                     "row 3 has no product text and an empty firmware text")));
    return pageWidget(QStringLiteral("Device list"), column);
}

std::unique_ptr<QWidget> licenseSheetPage()
{
    // Registered once, before the loop asks the storyboard manager for the scene.
    LicenseViewController::registerScene();
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    for (bool scrolled : {false, true}) {
        // The window owns its controller and content.
        WindowController* controller = StoryboardManager::instantiateWindowController(
            StoryboardName::licenseController, SceneIdentifier::licenseWindowController);
        // Without a controller this picture is left out and the page is still built.
        if (controller == nullptr)
            continue;
        // The dialog is deleted at the end of each pass, and the controller and content go with
        // it. Neither pointer may be kept beyond the pass.
        std::unique_ptr<QDialog> window(controller->window());
        // The cast is unchecked: it relies on this scene's content being a LicenseViewController.
        auto* content = static_cast<LicenseViewController*>(controller->contentViewController());
        window->resize(520, 440);
        window->show();
        // Lets the shown window finish its layout, so that the scroll bar's maximum read below
        // fits the real text height.
        QCoreApplication::processEvents();
        if (scrolled) {
            QScrollBar* bar = content->licenseText()->verticalScrollBar();
            bar->setValue(bar->maximum());
            // The button is enabled from the main queue, after the scroll's own events.
            QCoreApplication::processEvents();
            // The first call handles the scroll and may only queue the enabling of the button;
            // this one gives the queued work a turn before the picture is taken.
            QCoreApplication::processEvents();
        }
        row->addWidget(captioned(windowPicture(*window), scrolled ? QStringLiteral("scrolled to the end: Agree enabled")
                                                                  : QStringLiteral("as it appears: Agree disabled")),
                       0, Qt::AlignTop);
        window->close();
    }
    row->addStretch(1);
    return pageWidget(QStringLiteral("Licence agreement sheet"), row);
}

}  // namespace quiven::gallery
