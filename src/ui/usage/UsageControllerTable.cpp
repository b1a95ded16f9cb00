// The usage view's container table: the cells of a row, the device column of All Containers, the
// host column's width, the selection, and a click on a row (which opens its bar piece's pop-over).
#include "ui/usage/UsageControllerTable.h"

#include "deviceapi/StoragePasswordState.h"
#include "driverclient/DriverClient.h"
#include "foundation/DisplayNames.h"
#include "foundation/gui/QuivenFont.h"
#include "ui/kit/DeviceColorCircleView.h"
#include "ui/kit/KitFont.h"
#include "foundation/L10n.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/containercell/ContainerTypeTableCell.h"
#include "ui/kit/table/QuivenTableCellButtonView.h"
#include "ui/kit/table/QuivenTableCellHostingView.h"
#include "ui/kit/table/QuivenTableCellTwoTextFieldView.h"
#include "ui/kit/table/QuivenTableView.h"
#include "ui/kit/table/SizeTableCell.h"
#include "ui/kit/table/TableCellTextField.h"
#include "ui/kit/table/TableColumn.h"
#include "ui/status/views/QuivenTableCellComputersView.h"
#include "ui/usage/ActionTableCell.h"
#include "ui/usage/BarPiece.h"
#include "ui/usage/ProtectionTableCell.h"

#include <QtWidgets/QLayout>

#include <algorithm>

namespace quiven {

namespace {

QString cellText(const std::string& text) { return QString::fromStdString(text); }

// The platform's secondary label colour in the dark appearance.
QColor secondaryLabelColor() { return QColor(255, 255, 255, 140); }

// Room for the computer symbol and a short host name; a longer one is cut at its end.
constexpr double kMinimumHostColumnWidth = 80;

void setColumnWidth(TableColumn& column, double width)
{
    // The limit first, so that a wider width is not held to the old one.
    column.setMaxWidth(width);
    column.setWidth(width);
    column.setResizingMask(TableColumn::autoresizingMask);
}

// The protection column's image; none for a protection the device reports outside the known ones.
QString protectionImageName(std::optional<StoragePasswordState> state)
{
    if (!state)
        return QString();
    switch (*state) {
    case StoragePasswordState::none:
        return QStringLiteral("pwd_none");
    case StoragePasswordState::custom:
        return QStringLiteral("pwd_custom");
    case StoragePasswordState::inherited:
        return QStringLiteral("pwd_inherit");
    case StoragePasswordState::passkey:
        return QStringLiteral("passkey");
    }
    return QString();
}

}  // namespace

TableCellView* UsageController::Table::viewFor(ViewBasedTableView& table, TableColumn* column, int row)
{
    if (!owner_.containerOrder || row < 0 || row >= int(owner_.containerOrder->size()) || !column)
        return nullptr;
    const ContainerDisplayData& c = (*owner_.containerOrder)[size_t(row)];
    const auto id = usage::columnIdentifier(column->identifier().toStdString());
    if (!id)
        return nullptr;
    const QString cellId = QString::fromUtf8(usage::rawValue(usage::cellIdentifier(*id)).data());
    // The colour and share cells are new on every request; one queued earlier is taken off
    // the table's queue unused, which frees it, so that the queue does not grow with every
    // reload.
    if (*id == ColumnIdentifier::colorCol || *id == ColumnIdentifier::shareCol)
        (void)table.makeView(cellId);
    switch (*id) {
    case ColumnIdentifier::colorCol: {
        auto* cell = new QuivenTableCellHostingView;
        cell->setIdentifier(cellId);
        cell->setContent(std::make_unique<DeviceColorCircleView>(c.colorGradient));
        return cell;
    }
    case ColumnIdentifier::containerCol: {
        auto* cell = QuivenTableView::makeTwoTextFieldCell(table, cellId, cellText(c.name),
                                                           QString::fromStdString(L10n::text("USAGE_CELL_READ_ONLY", "Read-only", "")));
        cell->botTextField()->setFont(kit::font(QuivenFont::regular(10)));
        QPalette palette = cell->botTextField()->palette();
        palette.setColor(QPalette::Text, secondaryLabelColor());
        cell->botTextField()->setPalette(palette);
        cell->botTextField()->setVisible(c.readOnly);
        cell->topTextField()->setAccessibleName(QStringLiteral("containerName"));
        return cell;
    }
    case ColumnIdentifier::sizeCol: {
        auto* cell = registeredCell<SizeTableCell>(table, cellId);
        cell->setByteCount(c.size);
        // The text ends 24 points before the cell's right edge.
        cell->textField()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (QLayout* layout = cell->layout()) {
            const QMargins m = layout->contentsMargins();
            layout->setContentsMargins(m.left(), m.top(), 24, m.bottom());
        }
        return cell;
    }
    case ColumnIdentifier::protectionCol: return protectionCell(table, cellId, c);
    case ColumnIdentifier::typeCol: {
        auto* cell = registeredCell<ContainerTypeTableCell>(table, cellId);
        cell->configure(c.faults, c.type ? cellText(*c.type) : QString::fromStdString(L10n::text("USAGE_TEXT_OTHER", "other", "other")), &owner_);
        // On the row's middle line, as the other columns' texts are.
        if (QLayout* layout = cell->layout(); layout && cell->textField())
            layout->setAlignment(cell->textField(), Qt::AlignVCenter);
        return cell;
    }
    case ColumnIdentifier::idCol: return QuivenTableView::makeTextCell(table, cellId, cellText(c.diskId), QString());
    case ColumnIdentifier::hostCol: {
        auto* cell = registeredCell<QuivenTableCellComputersView>(table, cellId);
        QStringList names;
        for (const auto& [host, name] : c.hostnames)
            names << cellText(name);
        // The kit's text field is a label: it is never editable. Its text goes in before the
        // cell lays itself out: a cell handed over from a row with another text kept that
        // text's width, and a longer name was cut to nothing.
        cell->leadingTextField()->setText(names.join(QStringLiteral(", ")));
        cell->configure(names);
        return cell;
    }
    case ColumnIdentifier::shareCol: {
        QPointer<UsageController> weak(&owner_);
        const std::string fguid = c.device.deviceGUID;
        const std::string nguid = c.nguid;
        auto* cell = QuivenTableView::makeImageButtonCell(table, cellId, QStringLiteral("share"),
                                                          QuivenColor::Load(kit::controlTextColor()), 18, 18,
                                                          [weak, fguid, nguid] {
                                                              if (weak)
                                                                  weak->showShareMenu(fguid, nguid);
                                                          });
        cell->setToolTip(QString::fromStdString(L10n::text("SHARE_MENU_TOOLTIP", "Share Container", "")));
        return cell;
    }
    case ColumnIdentifier::actionCol: {
        // Each container keeps its own cell, configured once.
        const QString own = cellId + cellText(c.nguid);
        auto* cell = dynamic_cast<ActionTableCell*>(table.makeView(own));
        if (!cell) {
            cell = registeredCell<ActionTableCell>(table, cellId);
            cell->configure(owner_.dataSource_, c.device.deviceGUID, c.nguid);
            cell->setActions(&owner_);
            cell->setIdentifier(own);
        }
        cell->actionButton()->setEnabled(c.busyState != StorageBusyState::deleting);
        return cell;
    }
    case ColumnIdentifier::deviceNameCol:
        return QuivenTableView::makeTextCell(table, cellId, cellText(c.device.deviceName), QString());
    }
    return nullptr;
}

TableCellView* UsageController::Table::protectionCell(ViewBasedTableView& table, const QString& cellId, const ContainerDisplayData& c)
{
    auto* cell = registeredCell<ProtectionTableCell>(table, cellId);
    cell->textField()->setEditable(false);
    // A layout factor outside a byte has no name: the text is left as it was.
    if (c.nsInfo && c.nsInfo->lbaf && *c.nsInfo->lbaf >= 0 && *c.nsInfo->lbaf <= 255)
        cell->textField()->setText(cellText(protectionName(*c.nsInfo->lbaf)));
    cell->textField()->setPlaceholderText(QString());
    auto client = owner_.dataSource();
    if (client && client->isContainerPasswordInherited(c.device.deviceGUID, c.nguid)) {
        cell->setImageName(QStringLiteral("pwd_none"));
    } else if (c.nsInfo && c.nsInfo->pwd) {
        cell->setImageName(protectionImageName(storagePasswordStateFromRawValue(*c.nsInfo->pwd)));
    }
    return cell;
}

std::unique_ptr<TableHeaderCell> UsageController::Table::headerCell(const QString& title, Qt::Alignment alignment)
{
    return std::make_unique<TableHeaderCell>(title, QuivenFont::regular(12), TableParagraphStyle{alignment}, false, true,
                                             TableHeaderCell::defaultBackgroundColor(), true);
}

// The host column takes what the table's width leaves beyond the other columns.
void UsageController::fitHostColumn()
{
    const QString hostId = QString::fromUtf8(usage::rawValue(ColumnIdentifier::hostCol).data());
    double others = 0;
    TableColumn* host = nullptr;
    for (const auto& c : containerTableView->tableColumns()) {
        if (c->identifier() == hostId)
            host = c.get();
        else if (!c->isHidden())
            others += c->width();
    }
    if (!host)
        return;
    const double width = std::max(kMinimumHostColumnWidth, containerTableView->viewport()->width() - others);
    host->setMaxWidth(width);
    host->setWidth(width);
}

void UsageController::updateDeviceColumn()
{
    if (!currentlyDisplayed)
        return;
    const QString deviceColumnId = QString::fromUtf8(usage::rawValue(ColumnIdentifier::deviceNameCol).data());
    const QString containerColumnId = QString::fromUtf8(usage::rawValue(ColumnIdentifier::containerCol).data());
    const auto& columns = containerTableView->tableColumns();
    auto containerColumn = std::find_if(columns.begin(), columns.end(),
                                        [&](const auto& c) { return c->identifier() == containerColumnId; });
    if (*currentlyDisplayed == invalidGUID()) {
        if (containerTableView->columnIndex(deviceColumnId) >= 0)
            return;
        auto column = std::make_unique<TableColumn>(deviceColumnId);
        column->setTitle(QString::fromStdString(L10n::text("USAGE_COLUMN_DEVICE", "Device", "")));
        setColumnWidth(*column, 77);
        column->setResizingMask(column->resizingMask() | TableColumn::userResizingMask);
        column->setHeaderCell(Table::headerCell(column->title(), Qt::AlignLeft));
        TableColumn* added = column.get();
        if (containerColumn != columns.end())
            setColumnWidth(**containerColumn, 120);
        containerTableView->addTableColumn(std::move(column));
        containerTableView->moveColumn(int(containerTableView->tableColumns().size()) - 1, 2);
        containerTableView->reloadData();
        // Without an animation the change is done at once.
        deviceColumn = added;
        return;
    }
    if (!deviceColumn)
        return;
    containerTableView->removeTableColumn(deviceColumn);
    if (const int at = containerTableView->columnIndex(containerColumnId); at >= 0)
        setColumnWidth(*containerTableView->tableColumns()[size_t(at)], 200);
    containerTableView->reloadData();
    deviceColumn = nullptr;
}

void UsageController::selectContainer(const std::string& nguid)
{
    if (!containerOrder)
        return;
    const auto it = std::find_if(containerOrder->begin(), containerOrder->end(),
                                 [&](const ContainerDisplayData& c) { return c.nguid == nguid; });
    if (it != containerOrder->end())
        selectTableRow(int(it - containerOrder->begin()));
}

void UsageController::selectTableRow(int row)
{
    containerTableView->clearSelection();
    containerTableView->selectRow(row);
    containerTableView->scrollTo(containerTableView->model()->index(row, 0));
}

void UsageController::containerTableClicked()
{
    if (!containerOrder || containerOrder->empty() || barChartPieces_.empty())
        return;
    auto pieceOfRow = [this](int row) -> BarPieceController* {
        if (row < 0 || row >= int(containerOrder->size()))
            return nullptr;
        const std::string& nguid = (*containerOrder)[size_t(row)].nguid;
        for (const auto& piece : barChartPieces_)
            if (piece->barPiece() && piece->barPiece()->nguid() == nguid)
                return piece.get();
        return nullptr;
    };
    const int row = containerTableView->clickedRow();
    const int column = containerTableView->clickedColumn();
    const int tag = containerTableView->property("tag").toInt();
    // A click counts on a row's cells up to the seventh column; any click closes the open pop-over.
    const bool counts = row >= 0 && column >= 0 && row < int(containerOrder->size()) && column <= 6;
    if (BarPieceController* open = pieceOfRow(tag))
        open->mouseExited();
    if (counts && row != tag) {
        // Another row: its pop-over opens (unless a sheet is shown).
        if (BarPieceController* clicked = pieceOfRow(row))
            clicked->mouseEntered();
        containerTableView->setProperty("tag", row);
        return;
    }
    // The same row again: its pop-over closes.
    if (BarPieceController* clicked = counts ? pieceOfRow(row) : nullptr)
        clicked->mouseExited();
    containerTableView->clearSelection();
    deselectAfterRelease_ = true;
    containerTableView->setProperty("tag", -1);
}

}  // namespace quiven
