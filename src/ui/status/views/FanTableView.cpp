/*
 * Fills a one-row table whose columns are fans. update() stores the device GUID, the fan names and
 * the fault log, then reloads; the table calls back into numberOfRows() and viewFor(), which read
 * those fields. Clicks leave through itemClicked() as a column number, and select() takes the same
 * kind of number back.
 */
#include "ui/status/views/FanTableView.h"

#include "faults/FaultQueries.h"
#include "foundation/L10n.h"
#include "ui/kit/table/ViewBasedTableView.h"

namespace quiven {

const QString& FanTableView::headerTitle()
{
    // Looked up on the first call and kept for the life of the process.
    static const QString title = QString::fromStdString(L10n::text("STATUS_COOLING_HEADER", "COOLING", ""));
    return title;
}

FanTableView::FanTableView(QWidget* parent)
    : ComponentTableView({titleColumn(headerTitle()), titleColumn(QString()), titleColumn(QString())}, 191, true, parent)
{
    // Placed 64 pt high: its header and its one row of fans, whole.
    fitHeaderTo(64);
}

void FanTableView::update(std::optional<std::string> fguid, const std::optional<LogFRU>& frus, std::optional<FaultDictionary> fmLog)
{
    fguid_ = std::move(fguid);
    fanFRUs_ = frusContaining(frus, "Fan");
    fmLog_ = std::move(fmLog);
    reloadData();
}

void FanTableView::select(int column, Qt::CheckState state) { selectColumn(0, column, state); }

int FanTableView::numberOfRows(ViewBasedTableView&) { return fguid_ ? 1 : 0; }

std::unique_ptr<TableRowView> FanTableView::rowViewForRow(ViewBasedTableView&, int) { return std::make_unique<FanTableRowView>(); }

TableCellView* FanTableView::viewFor(ViewBasedTableView&, TableColumn* column, int)
{
    // With a GUID but no fan names the row still exists, its cells empty.
    if (!column || !fanFRUs_ || fanFRUs_->empty() || !fguid_)
        return nullptr;
    // A copy is sorted, so fanFRUs() keeps its own order; a column number is a position in the
    // sorted list.
    std::vector<std::string> names = *fanFRUs_;
    sortPlain(names);
    const int index = indexOf(column);
    // A column beyond the fans the device names stays empty.
    if (index < 0 || index > 2 || index >= int(names.size()))
        return nullptr;
    auto* cell = new ComponentTableCell;
    cell->delegate = this;
    std::optional<std::vector<FaultInfo>> faults;
    if (fmLog_)
        faults = faultsForFRU(*fmLog_, names[size_t(index)]);
    cell->configure({.kind = ComponentKind::fan,
                     .images = ComponentImages(ComponentKind::fan),
                     .fguid = fguid_,
                     .name = names[size_t(index)],
                     .faults = std::move(faults)});
    return cell;
}

void FanTableView::itemClicked()
{
    const int row = tableView()->clickedRow();
    const int column = tableView()->clickedColumn();
    // Names are not consulted here: the number passed on is a column, not proof of a fan in it.
    if (row != 0 || column < 0 || column > 2)
        return;
    if (delegate)
        delegate->componentItemClicked(ComponentKind::fan, column);
}

}  // namespace quiven
