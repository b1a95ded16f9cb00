/*
 * Switches one reused table cell between a text and a fault button, and turns a click on the
 * button into a fault sheet. Each configure call stores the row's fault and owner, and the click
 * handler reads them later, so a click acts on the latest row. The handler copies what the page's
 * action needs, since the cell may show another row by the time that action runs.
 */
#include "ui/kit/containercell/ContainerTypeTableCell.h"

#include "driverclient/DriverClient.h"
#include "faultwindow/model/FaultViewConfig.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "telemetry/logs/LoggerService.h"
#include "ui/faults/FaultViewController.h"
#include "ui/kit/QuivenButton.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/table/TableCellTextField.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>

namespace quiven {

ContainerTypeTableCell::ContainerTypeTableCell(QWidget* parent) : TableCellView(parent)
{
    auto* text = new TableCellTextField(this);
    setTextField(text);
    faultButton_ = new QuivenButton(this);
    faultButton_->configure(ButtonConfig::notBorderedWithSystemImageOnly{
        QStringLiteral("exclamationmark.triangle.fill"), kit::SymbolConfiguration{16}, QuivenColor::Case::Peru});
    faultButton_->setToolTip(QString::fromStdString(L10n::text("CONTAINER_FAULT_BUTTON_TOOLTIP", "Show the container's fault", "")));
    faultButton_->setFixedSize(22, 22);
    faultButton_->hide();
    connect(faultButton_, &QPushButton::clicked, this, [this] { faultButtonClicked(); });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 0, 3, 0);
    layout->addWidget(text, 1);
    layout->addWidget(faultButton_, 0, Qt::AlignLeft | Qt::AlignVCenter);
}

void ContainerTypeTableCell::configure(std::optional<FaultInfo> fault, const QString& text, ContainerTypeCellOwner* controller)
{
    if (TableCellTextField* field = textField()) {
        field->setEditable(false);
        field->setText(text);
        field->setPlaceholderText(QString());
        field->adjustSize();
        field->setHidden(fault.has_value());
    }
    faultButton_->setHidden(!fault.has_value());
    fault_ = std::move(fault);
    controller_ = controller;
    // The owner interface is no QObject, so its life is tracked by a cross-cast to the QObject
    // that the same object also is. An owner that is not one gives null here, and controller()
    // then returns null.
    controllerLife_ = dynamic_cast<QObject*>(controller);
}

void ContainerTypeTableCell::faultButtonClicked()
{
    ContainerTypeCellOwner* owner = controller();
    if (!fault_ || !owner || !fault_->fguid)
        return;
    const std::string fguid = *fault_->fguid;
    const std::shared_ptr<DriverClient> dataSource = owner->dataSource();
    // Without a data source both lookups stay empty, and the name is made from the GUID alone.
    const auto hwconf = dataSource ? dataSource->getHWConfForDevice(fguid) : std::nullopt;
    const auto fwinfo = dataSource ? dataSource->getFWInfoForDevice(fguid) : std::nullopt;
    const std::string name = deviceName(hwconf, fwinfo, fguid);

    // The action runs after the window's sheet has ended, with the data source the usage view
    // holds by then.
    FaultViewConfig page{*fault_, true, captureLogsButtonTitle(), [owner, life = controllerLife_, fguid] {
                             // The raw owner pointer is used only while the captured weak pointer
                             // is still set.
                             if (life)
                                 LoggerService::shared().captureLogs(fguid, owner->dataSource());
                         }};
    QDialog* window = FaultViewController::show({std::move(page)}, name);
    if (window == nullptr)
        return;
    // The owner is asked for again through its weak pointer; with no window to attach to, the
    // dialog is deleted instead of presented.
    QWidget* parentWindow = controller() ? controller()->viewWindow() : nullptr;
    if (parentWindow == nullptr) {
        delete window;
        return;
    }
    kit::beginSheet(parentWindow, window, [](int) {});
}

}  // namespace quiven
