/*
 * Lays twelve SSD positions out in six rows, the left three columns holding the first six and the
 * right three the next six. update() stores the device's records and reloads; viewFor() then
 * builds a cell from the row, the column and those records. Names come from the sorted FRU list by
 * a zero-based index, while sizes and lifespans come from the port records by a slot number that
 * starts at one. itemClicked() turns a clicked cell back into the zero-based index for the
 * delegate.
 */
#include "ui/status/views/SSDTableView.h"

#include "faults/FaultQueries.h"
#include "foundation/L10n.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/table/QuivenTableCellLifespanView.h"
#include "ui/kit/table/ViewBasedTableView.h"

#include <QtWidgets/QLabel>

namespace quiven {

namespace {

// A text cell with its text centred, in the component cell's light label.
class SizeCell : public TableCellView {
public:
    explicit SizeCell(const QString& text) : label_(ComponentTableCell::makeLabel(this))
    {
        label_->setAlignment(Qt::AlignCenter);
        label_->setFont(kit::font(QuivenFont::regular(14)));
        label_->setText(text);
    }
    QLabel* label() const { return label_; }

protected:
    // The label is in no layout, so it is stretched over the cell here when the cell's size
    // changes.
    void resizeEvent(QResizeEvent* event) override
    {
        TableCellView::resizeEvent(event);
        label_->setGeometry(rect());
    }

private:
    QLabel* label_;
};

}  // namespace

const QString& SSDTableView::headerTitle()
{
    static const QString title = QString::fromStdString(L10n::text("STATUS_STORAGE_HEADER", "STORAGE", ""));
    return title;
}

const QString& SSDTableView::sizeTitle()
{
    static const QString title = QString::fromStdString(L10n::text("STATUS_SIZE_HEADER", "Size", ""));
    return title;
}

const QString& SSDTableView::lifespanTitle()
{
    static const QString title = QString::fromStdString(L10n::text("STATUS_LIFESPAN_HEADER", "Lifespan", ""));
    return title;
}

// The order is tied to viewFor() and itemClicked(), which work with column numbers: 0 to 2 are the
// left group, 3 to 5 the right.
static std::vector<ComponentTableView::ColumnStyle> ssdColumns()
{
    const auto small = [](const QString& title) {
        return ComponentTableView::ColumnStyle{title, QuivenFont::regular(12), Qt::AlignHCenter, 0};
    };
    return {{SSDTableView::headerTitle(), QuivenFont::medium(14), Qt::AlignLeft, 0.1},
            small(SSDTableView::sizeTitle()),
            small(SSDTableView::lifespanTitle()),
            small(QString()),
            small(SSDTableView::sizeTitle()),
            small(SSDTableView::lifespanTitle())};
}

SSDTableView::SSDTableView(QWidget* parent) : ComponentTableView(ssdColumns(), 94, true, parent) {}

void SSDTableView::update(std::optional<std::string> fguid, std::optional<FaultDictionary> fmLog, const std::optional<LogFRU>& frus,
                          std::optional<LogPortInfo> hostPortInfo)
{
    fguid_ = std::move(fguid);
    fmLog_ = std::move(fmLog);
    ssdFRUs_ = frusContaining(frus, "SSD");
    hostPortInfo_ = std::move(hostPortInfo);
    reloadData();
}

// Swaps the arguments: callers give the column first, selectColumn() takes the row first.
void SSDTableView::select(int column, int row, Qt::CheckState state) { selectColumn(row, column, state); }

int SSDTableView::numberOfRows(ViewBasedTableView&) { return fguid_ ? 6 : 0; }

std::unique_ptr<TableRowView> SSDTableView::rowViewForRow(ViewBasedTableView&, int) { return std::make_unique<SSDTableRowView>(); }

TableCellView* SSDTableView::viewFor(ViewBasedTableView&, TableColumn* column, int row)
{
    // Size and lifespan cells use only the port records, yet they too wait for the fault log and
    // the SSD names. With a device id but incomplete records the table has its six rows without
    // cells.
    if (!column || !fguid_ || !hostPortInfo_ || !fmLog_ || !ssdFRUs_ || ssdFRUs_->empty())
        return nullptr;
    // Sorted on a copy, which leaves ssdFRUs_ as update() stored it; the position in the sorted
    // list decides the row.
    std::vector<std::string> names = *ssdFRUs_;
    sortNumeric(names);
    // A name index past the names the device reports gives no cell.
    const auto cellOf = [&](size_t index) -> TableCellView* {
        return index < names.size() ? componentCell(names[index]) : nullptr;
    };
    switch (indexOf(column)) {
    case 0:
        return cellOf(size_t(row));
    case 1:
        return sizeCell(row + 1, *hostPortInfo_);
    case 2:
        return lifespanCell(row + 1, *hostPortInfo_);
    case 3:
        // Row 2 of the right group takes index 8, the ninth name.
        return cellOf(size_t(row) + 6);
    case 4:
        // Slots start at one: row 2 is slot 9 here and slot 3 in the left group.
        return sizeCell(row + 7, *hostPortInfo_);
    case 5:
        return lifespanCell(row + 7, *hostPortInfo_);
    default:
        return nullptr;
    }
}

ComponentTableCell* SSDTableView::componentCell(const std::string& name) const
{
    auto* cell = new ComponentTableCell;
    std::optional<std::vector<FaultInfo>> faults;
    if (fmLog_)
        faults = faultsForFRU(*fmLog_, name);
    cell->configure({.kind = ComponentKind::ssd,
                     .images = ComponentImages(ComponentKind::ssd),
                     .dataSource = dataSource_,
                     .fguid = fguid_,
                     .name = name,
                     .faults = std::move(faults)});
    cell->delegate = const_cast<SSDTableView*>(this);
    return cell;
}

TableCellView* SSDTableView::sizeCell(int64_t slot, const LogPortInfo& hostPortInfo)
{
    // A slot without a port record, without pn or without a size text gets no cell.
    const auto port = hostPortInfo.portInfo(slot);
    if (!port || !port->pn)
        return nullptr;
    const auto text = ssdSizeText(port->pn);
    if (!text)
        return nullptr;
    return new SizeCell(QString::fromStdString(*text));
}

TableCellView* SSDTableView::lifespanCell(int64_t slot, const LogPortInfo& hostPortInfo)
{
    const auto port = hostPortInfo.portInfo(slot);
    if (!port || !port->sm_used)
        return nullptr;
    auto* cell = new QuivenTableCellLifespanView;
    cell->setupConstraints(true);
    // Held to the range of int before the conversion: 3,000,000,000 becomes 2,147,483,647 instead
    // of wrapping to a negative number.
    cell->setLifespan(int(std::clamp<int64_t>(*port->sm_used, INT32_MIN, INT32_MAX)));
    return cell;
}

void SSDTableView::itemClicked()
{
    const int row = tableView()->clickedRow();
    const int column = tableView()->clickedColumn();
    if (row < 0 || row > 5 || column < 0 || column > 5)
        return;
    // The reverse of viewFor(): column 4 of row 2 lies in group 1 and gives 1 * 6 + 2 = 8, as do
    // the group's other two columns.
    const int group = column > 2 ? 1 : 0;
    if (delegate)
        delegate->componentItemClicked(ComponentKind::ssd, group * 6 + row);
}

}  // namespace quiven
