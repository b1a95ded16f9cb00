/*
 * Turns the described rows and columns into what the table asks for: a row count, row records and
 * cell views. Updates store new data and reload only on a change; a reload rebuilds the sorted
 * copy of the rows, and the table then calls back for the rows it shows. Row numbers from the
 * table always index that sorted copy, with the footer just past its end. A table must be set
 * before the data, since a reload without one does nothing.
 */
#include "ui/kit/table/TableViewCoordinator.h"

#include "ui/kit/QuivenColor.h"
#include "ui/kit/table/ButtonTableViewItem.h"
#include "ui/kit/table/IconTableViewItem.h"
#include "ui/kit/table/QuivenTableCellButtonView.h"
#include "ui/kit/table/QuivenTableCellIconView.h"
#include "ui/kit/table/QuivenTableCellView.h"
#include "ui/kit/table/QuivenTableRowView.h"
#include "ui/kit/table/QuivenTableView.h"
#include "ui/kit/table/TableCellTextField.h"
#include "ui/kit/table/TableColumn.h"

#include <algorithm>
#include <cmath>

namespace quiven {

namespace {

// Two nulls count as the same item, a null and an object do not. The left item's isEqual decides
// for distinct objects.
bool sameItem(const std::shared_ptr<TableViewItem>& a, const std::shared_ptr<TableViewItem>& b)
{
    return a == b || (a && b && a->isEqual(*b));
}

bool sameItems(const std::vector<std::shared_ptr<TableViewItem>>& a, const std::vector<std::shared_ptr<TableViewItem>>& b)
{
    // With both end iterators given, lists of different length are unequal, and so are the same
    // items in another order.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameItem);
}

// A reused view of the column's identifier when it is of the wanted class, else a new one.
template <class Cell, class Make>
Cell* reusedOrNew(ViewBasedTableView& table, const QString& identifier, Make make)
{
    // makeView has already taken the view out of the pool. If the cast fails, the table finds it
    // among the views handed out but not used, and disposes of it.
    if (auto* cell = dynamic_cast<Cell*>(table.makeView(identifier)))
        return cell;
    Cell* cell = make();
    // The identifier is what the table pools a view under when its row goes; without it the view
    // would be dropped rather than reused.
    cell->setIdentifier(identifier);
    return cell;
}

}  // namespace

TableViewCoordinator::TableViewCoordinator(TableView parent) : parent_(std::move(parent))
{
    reloadSortedData();
}

QuivenTableView* TableViewCoordinator::tableView() const { return tableView_; }

void TableViewCoordinator::setTableView(QuivenTableView* table) { tableView_ = table; }

void TableViewCoordinator::setOriginalData(std::vector<std::shared_ptr<TableViewItem>> data)
{
    const bool changed = !sameItems(data, originalData_);
    // Stored even when equal, so that the newest objects are held. The sorted copy then keeps the
    // older, equal ones until the next reload, which is why rows are matched by equality and not
    // by pointer.
    originalData_ = std::move(data);
    if (changed)
        reloadSortedData();
}

void TableViewCoordinator::setFooterRow(TableCellView* footer)
{
    const bool changed = footer != footerRow_.data();
    footerRow_ = footer;
    if (changed)
        reloadSortedData();
}

void TableViewCoordinator::reloadSortedData()
{
    if (!tableView_)
        return;
    // Sorting works on a copy, so the given order stays available for double clicks and for a
    // later sort.
    sortedData_ = originalData_;
    if (sortKey_) {
        const auto& [key, ascending] = *sortKey_;
        const auto column = std::find_if(columns_.begin(), columns_.end(),
                                         [&](const TableViewColumn& c) { return c.key() == key && c.sortable; });
        if (column != columns_.end()) {
            const auto textOf = [&](const std::shared_ptr<TableViewItem>& item) {
                // An invalid variant means that the item has no such property; the converter
                // receives that as no value.
                const QVariant value = item->property(key.toUtf8().constData());
                return column->stringFromKeyValue(value.isValid() ? std::optional<QVariant>(value) : std::nullopt);
            };
            std::stable_sort(sortedData_.begin(), sortedData_.end(), [&, asc = ascending](const auto& a, const auto& b) {
                const int order = QString::localeAwareCompare(textOf(a), textOf(b));
                // Descending order swaps the test instead of reversing the result, so rows of
                // equal text keep their given order in both directions.
                return asc ? order < 0 : order > 0;
            });
        }
    }
    tableView_->reloadData();
}

void TableViewCoordinator::sortBy(const QString& key, bool ascending)
{
    sortKey_ = std::make_pair(key, ascending);
    reloadSortedData();
}

// With five items and a footer there are six rows, and row 5 is the footer. The footer is held
// weakly, so one destroyed elsewhere no longer counts.
int TableViewCoordinator::numberOfRows(ViewBasedTableView&) { return int(sortedData_.size()) + (footerRow_ ? 1 : 0); }

double TableViewCoordinator::heightOfRow(ViewBasedTableView&, int) { return kRowHeight; }

std::unique_ptr<TableRowView> TableViewCoordinator::rowViewForRow(ViewBasedTableView&, int)
{
    // The selection switch is read when the record is made; records already shown keep their old
    // setting until they are made again.
    auto row = std::make_unique<QuivenTableRowView>();
    row->setEmphasized(allowsSelection_);
    row->setEmphasizedOnSelection(allowsSelection_);
    row->setHighlightOnSelection(allowsSelection_);
    return row;
}

TableCellView* TableViewCoordinator::viewFor(ViewBasedTableView& table, TableColumn* tableColumn, int row)
{
    if (!tableColumn)
        return nullptr;
    const auto& columns = parent_.columns;
    const auto column = std::find_if(columns.begin(), columns.end(),
                                     [&](const TableViewColumn& c) { return c.key() == tableColumn->identifier(); });
    if (column == columns.end())
        return nullptr;
    // This comes before the range check, which would reject the footer's row number. Every matched
    // column gets the same view, and the table joins those cells into one wide one.
    if (row == int(sortedData_.size()) && footerRow_)
        return footerRow_;
    if (row < 0 || row >= int(sortedData_.size()))
        return nullptr;
    const TableViewItem& item = *sortedData_[row];
    switch (column->type) {
    case ColumnType::Text:
        return textCell(table, *column, item);
    case ColumnType::Button:
        return buttonCell(table, *column, item);
    case ColumnType::Icon:
        return iconCell(table, *column, item);
    }
    return nullptr;
}

TableCellView* TableViewCoordinator::textCell(ViewBasedTableView& table, const TableViewColumn& column, const TableViewItem& item)
{
    // Editability, alignment and font are set only on a new view. Views are pooled under the
    // column's key, so a reused one already has them; the text and placeholder belong to the row
    // and are set each time.
    auto* cell = reusedOrNew<QuivenTableCellView>(table, column.key(), [&] {
        auto* made = new QuivenTableCellView;
        made->textField()->setEditable(column.editable);
        made->textField()->setAlignment(column.paragraphStyle.alignment | Qt::AlignVCenter);
        made->textField()->setFont(column.font.nsFont());
        return made;
    });
    const QVariant value = item.property(column.key().toUtf8().constData());
    const QString text = column.stringFromKeyValue(value.isValid() ? std::optional<QVariant>(value) : std::nullopt);
    cell->configure(text, item.placeholder.value_or(QString()));
    return cell;
}

TableCellView* TableViewCoordinator::buttonCell(ViewBasedTableView& table, const TableViewColumn& column, const TableViewItem& item)
{
    // An item that describes no button leaves the cell empty.
    const auto* described = dynamic_cast<const ButtonTableViewItem*>(&item);
    if (!described)
        return nullptr;
    auto* cell = reusedOrNew<QuivenTableCellButtonView>(table, column.key(), [&] {
        // A column 100 wide gives a button of 94 by 22. Columns narrower than 6 give width 0
        // rather than a negative one.
        return new QuivenTableCellButtonView(QSize(int(std::lround(std::max(0.0, column.width - 6))), int(kButtonHeight)));
    });
    const auto title = described->buttonTitle();
    auto action = described->buttonAction();
    if (!title || !action) {
        cell->setHidden(true);
        return cell;
    }
    cell->setHidden(false);
    cell->setTitle(*title);
    cell->setAction(std::move(action));
    if (const auto toolTip = described->buttonToolTip())
        cell->setToolTip(*toolTip);
    // Both branches configure the button, since a reused one may still have the other look from
    // its previous row.
    if (described->showsWarning())
        cell->configure(ButtonConfig::notBorderedWithSystemImageOnly{QStringLiteral("exclamationmark.triangle.fill"), std::nullopt,
                                                                     QuivenColor::Case::Peru});
    else
        cell->configure(ButtonConfig::basicBordered{});
    return cell;
}

TableCellView* TableViewCoordinator::iconCell(ViewBasedTableView& table, const TableViewColumn& column, const TableViewItem& item)
{
    const auto* described = dynamic_cast<const IconTableViewItem*>(&item);
    if (!described)
        return nullptr;
    auto* cell = reusedOrNew<QuivenTableCellIconView>(table, column.key(), [] { return new QuivenTableCellIconView; });
    if (const auto name = described->iconName()) {
        auto symbol = kit::Image::systemSymbol(*name);
        if (symbol)
            symbol->setTemplate(true);
        cell->setImage(std::move(symbol));
        cell->setImageTint(described->iconColor());
    }
    return cell;
}

void TableViewCoordinator::didDoubleClickRow(QuivenTableView&, int row)
{
    if (!parent_.onDoubleTap || row < 0 || row >= int(sortedData_.size()))
        return;
    // The callback wants the index in the given order: with items A, B, C shown as C, A, B, a
    // double click on row 0 reports 2. Among equal items the first one's index is reported.
    const auto found = std::find_if(originalData_.begin(), originalData_.end(),
                                    [&](const auto& item) { return sameItem(item, sortedData_[row]); });
    if (found != originalData_.end())
        parent_.onDoubleTap(int(found - originalData_.begin()));
}

}  // namespace quiven
