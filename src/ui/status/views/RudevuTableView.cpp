/*
 * Fills one row of two component cells, with the column index picking the entry of a fixed array
 * that gives both the caption and the name used to look up faults. update() stores the new records
 * and then reloads the table, so the cells are rebuilt from them. A missing device id gives an
 * empty table, while a missing fault log still gives both cells.
 */
#include "ui/status/views/RudevuTableView.h"

#include "faults/FaultQueries.h"
#include "foundation/L10n.h"
#include "ui/kit/table/ViewBasedTableView.h"

namespace quiven {

namespace {

// An entry's place in kModules is its column: viewFor() indexes the array directly, so reordering
// the entries swaps the cells on screen.
struct Module {
    const char* secondaryKey;
    const char* secondary;
    const char* fru;
};
constexpr Module kModules[] = {{"STATUS_RUDEVU_NORTH", "North", "Rudevu1"}, {"STATUS_RUDEVU_SOUTH", "South", "Rudevu2"}};

}  // namespace

const QString& RudevuTableView::headerTitle()
{
    static const QString title = QString::fromStdString(L10n::text("STATUS_COOLING_HEADER", "COOLING", ""));
    return title;
}

RudevuTableView::RudevuTableView(QWidget* parent)
    : ComponentTableView({titleColumn(headerTitle()), titleColumn(QString())}, 284, false, parent)
{
    // Placed 54 pt high: its header and its one row.
    fitHeaderTo(54);
}

void RudevuTableView::update(std::optional<std::string> fguid, const std::optional<LogFRU>& frus, std::optional<FaultDictionary> fmLog)
{
    fguid_ = std::move(fguid);
    rudevuFRUs_ = frusContaining(frus, "Rudevu");
    fmLog_ = std::move(fmLog);
    reloadData();
}

int RudevuTableView::numberOfRows(ViewBasedTableView&) { return fguid_ ? 1 : 0; }

TableCellView* RudevuTableView::viewFor(ViewBasedTableView&, TableColumn* column, int)
{
    if (!column || !fguid_)
        return nullptr;
    const int index = indexOf(column);
    // Keeps the index inside the two entries of kModules.
    if (index < 0 || index > 1)
        return nullptr;
    const Module& module = kModules[index];
    auto* cell = new ComponentTableCell;
    std::optional<std::vector<FaultInfo>> faults;
    if (fmLog_)
        faults = faultsForFRU(*fmLog_, module.fru);
    cell->configure({.kind = ComponentKind::fan,
                     .images = ComponentImages(ComponentKind::fan),
                     .fguid = fguid_,
                     .name = "Rudevu",
                     .faults = std::move(faults),
                     .hasSecondaryLabel = true,
                     .secondaryLabelText = L10n::text(module.secondaryKey, module.secondary, "")});
    return cell;
}

}  // namespace quiven
