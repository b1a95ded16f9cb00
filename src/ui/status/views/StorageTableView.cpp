/*
 * Shows the internal SSD as a single row with two cells, one for its name and faults and one for
 * its life. update stores a device's records and then reloads the table, which asks numberOfRows
 * and viewFor for its content. Both read only the stored records, so new data becomes visible only
 * through another update. Without a device id the table is empty; missing faults or life figures
 * still leave a row.
 */
#include "ui/status/views/StorageTableView.h"

#include "faults/FaultQueries.h"
#include "foundation/L10n.h"
#include "ui/kit/table/QuivenTableCellLifespanView.h"
#include "ui/kit/table/ViewBasedTableView.h"

#include <algorithm>
#include <cstdint>

namespace quiven {

// The text is looked up on the first call and kept for the life of the program, so the returned
// reference stays valid.
const QString& StorageTableView::headerTitle()
{
    static const QString title = QString::fromStdString(L10n::text("STATUS_STORAGE_HEADER", "STORAGE", ""));
    return title;
}

const QString& StorageTableView::lifespanTitle()
{
    static const QString title = QString::fromStdString(L10n::text("STATUS_LIFESPAN_HEADER", "Lifespan", ""));
    return title;
}

const std::string& StorageTableView::storageName()
{
    static const std::string name = "SSD";
    return name;
}

const std::string& StorageTableView::storageFaultFRU()
{
    static const std::string fru = "NAND";
    return fru;
}

// The order here fixes the column numbers that viewFor switches on: 0 for the name, 1 for the
// life.
static std::vector<ComponentTableView::ColumnStyle> storageColumns()
{
    return {{StorageTableView::headerTitle(), QuivenFont::medium(14), Qt::AlignLeft, 0.1, 6},
            {StorageTableView::lifespanTitle(), QuivenFont::medium(14), Qt::AlignLeft, 0, 4}};
}

StorageTableView::StorageTableView(QWidget* parent) : ComponentTableView(storageColumns(), 284, false, parent)
{
    // Placed 54 pt high: its header and its one row.
    fitHeaderTo(54);
}

// Every field is stored before the reload, because the cells are built from them. An absent id
// empties the table.
void StorageTableView::update(std::optional<std::string> fguid, const std::optional<LogFRU>& frus, std::optional<FaultDictionary> fmLog,
                              std::optional<LogPortInfo> hostPortInfo)
{
    fguid_ = std::move(fguid);
    storageFRUs_ = frusContaining(frus, "ssd");
    fmLog_ = std::move(fmLog);
    hostPortInfo_ = std::move(hostPortInfo);
    reloadData();
}

int StorageTableView::numberOfRows(ViewBasedTableView&) { return fguid_ ? 1 : 0; }

// Returns no cell for a missing or unknown column, or when there is no device.
TableCellView* StorageTableView::viewFor(ViewBasedTableView&, TableColumn* column, int)
{
    if (!column || !fguid_)
        return nullptr;
    switch (indexOf(column)) {
    case 0: {
        auto* cell = new ComponentTableCell;
        // Stays unset when there is no fault log, which keeps unknown apart from a log without
        // matching faults.
        std::optional<std::vector<FaultInfo>> faults;
        if (fmLog_)
            faults = faultsForFRU(*fmLog_, storageFaultFRU());
        // No data source: the one SSD follows no scrub.
        cell->configure({.kind = ComponentKind::ssd,
                         .images = ComponentImages(ComponentKind::ssd),
                         .fguid = fguid_,
                         .name = storageName(),
                         .faults = std::move(faults)});
        return cell;
    }
    case 1: {
        // Missing life figures show full life rather than no cell.
        int64_t used = 0;
        // Only entry 0 of the host port page is read. If the page, the entry or its figure is
        // missing, used remains 0.
        if (hostPortInfo_)
            if (const auto port = hostPortInfo_->portInfo(0); port && port->sm_used)
                used = *port->sm_used;
        auto* cell = new QuivenTableCellLifespanView;
        cell->setupConstraints(false);
        // Limits the 64-bit figure to what an int can hold: 12 stays 12, while 3000000000 becomes
        // 2147483647 instead of turning into another number in the conversion.
        cell->setLifespan(int(std::clamp<int64_t>(used, INT32_MIN, INT32_MAX)));
        return cell;
    }
    default:
        return nullptr;
    }
}

}  // namespace quiven
