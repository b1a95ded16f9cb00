/*
 * Fills a one-row table with a device's ports. update() replaces the GUID, port data and fault log
 * together and reloads, after which numberOfRows() and viewFor() answer from those fields. Clicks
 * go out and selections come in as column numbers; slots are used only inside viewFor().
 */
#include "ui/status/views/PortTableView.h"

#include "faults/FaultQueries.h"
#include "foundation/L10n.h"
#include "ui/kit/table/ViewBasedTableView.h"

namespace quiven {

const QString& PortTableView::headerTitle()
{
    static const QString title = QString::fromStdString(L10n::text("STATUS_PORT_PAIRS_HEADER", "PORT PAIRS", ""));
    return title;
}

PortTableView::PortTableView(QWidget* parent)
    : ComponentTableView({titleColumn(headerTitle()), titleColumn(QString()), titleColumn(QString()), titleColumn(QString())}, 142,
                         true, parent)
{
}

void PortTableView::update(std::optional<std::string> fguid, std::optional<LogPortInfo> data, std::optional<FaultDictionary> fmLog)
{
    fguid_ = std::move(fguid);
    data_ = std::move(data);
    fmLog_ = std::move(fmLog);
    reloadData();
}

void PortTableView::select(int column, Qt::CheckState state) { selectColumn(0, column, state); }

int PortTableView::numberOfRows(ViewBasedTableView&) { return fguid_ ? 1 : 0; }

std::unique_ptr<TableRowView> PortTableView::rowViewForRow(ViewBasedTableView&, int) { return std::make_unique<PortTableRowView>(); }

TableCellView* PortTableView::viewFor(ViewBasedTableView&, TableColumn* column, int)
{
    if (!column || !data_ || !fguid_)
        return nullptr;
    // Columns and slots run in different orders: column 0 holds slot 2, for example. Port data and
    // faults must both be looked up by slot, or a cell would mix two ports.
    const auto slot = portSlotForColumn(indexOf(column));
    if (!slot)
        return nullptr;
    const auto port = data_->portInfo(*slot);
    // A port without a state gets no cell, even if a hostname is known.
    if (!port || !port->state)
        return nullptr;
    auto* cell = new ComponentTableCell;
    cell->delegate = this;
    // Stays unset without a log, which keeps that case apart from a log that yields an empty list.
    std::optional<std::vector<FaultInfo>> faults;
    if (fmLog_)
        faults = faultsForPort(*fmLog_, *slot);
    cell->configure({.kind = ComponentKind::port,
                     .images = ComponentImages(ComponentKind::port),
                     .fguid = fguid_,
                     .hostname = port->hostname,
                     .faults = std::move(faults),
                     .state = port->state});
    return cell;
}

void PortTableView::itemClicked()
{
    const int row = tableView()->clickedRow();
    const int column = tableView()->clickedColumn();
    // Drops negative indexes and anything outside the four columns.
    if (row != 0 || column < 0 || column > 3)
        return;
    if (delegate)
        delegate->componentItemClicked(ComponentKind::port, column);
}

}  // namespace quiven
