// The data source, delegate and additional delegate of a declarative table. It keeps the value
// it was made from as `parent`, whose columns and double-click callback it uses for good, and
// takes the rows, the footer and the selection switch from every update; the table reloads only
// when the rows or the footer really changed.
#pragma once

#include "ui/kit/table/QuivenTableViewDelegate.h"
#include "ui/kit/table/TableView.h"
#include "ui/kit/table/TableViewDataSource.h"
#include "ui/kit/table/TableViewDelegate.h"

#include <QtCore/QPointer>

#include <optional>
#include <utility>

namespace quiven {

class QuivenTableView;

class TableViewCoordinator : public TableViewDataSource, public TableViewDelegate, public QuivenTableViewDelegate {
public:
    explicit TableViewCoordinator(TableView parent);

    static constexpr double kRowHeight = 28;
    // The height of the buttons of Button cells; they are as wide as their column's width less
    // the cell's insets.
    static constexpr double kButtonHeight = 22;

    QuivenTableView* tableView() const;
    void setTableView(QuivenTableView* table);
    const TableView& parent() const { return parent_; }

    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    const std::vector<TableViewColumn>& columns() const { return columns_; }
    void setColumns(std::vector<TableViewColumn> columns) { columns_ = std::move(columns); }
    const std::vector<std::shared_ptr<TableViewItem>>& originalData() const { return originalData_; }
    void setOriginalData(std::vector<std::shared_ptr<TableViewItem>> data);
    const std::vector<std::shared_ptr<TableViewItem>>& sortedData() const { return sortedData_; }
    TableCellView* footerRow() const { return footerRow_; }
    void setFooterRow(TableCellView* footer);

    // With a table: the shown rows become originalData, in the order of the sort key when one is
    // set, and the table reloads.
    void reloadSortedData();
    // Orders the shown rows by the text of a sortable column (rows of equal text keep their
    // order); a key of no sortable column leaves the rows as given. Double clicks still report
    // the row's index in the rows as given.
    void sortBy(const QString& key, bool ascending);

    int numberOfRows(ViewBasedTableView& tableView) override;
    TableCellView* viewFor(ViewBasedTableView& tableView, TableColumn* column, int row) override;
    std::unique_ptr<TableRowView> rowViewForRow(ViewBasedTableView& tableView, int row) override;
    double heightOfRow(ViewBasedTableView& tableView, int row) override;
    void didDoubleClickRow(QuivenTableView& tableView, int row) override;

private:
    TableCellView* textCell(ViewBasedTableView& table, const TableViewColumn& column, const TableViewItem& item);
    TableCellView* buttonCell(ViewBasedTableView& table, const TableViewColumn& column, const TableViewItem& item);
    TableCellView* iconCell(ViewBasedTableView& table, const TableViewColumn& column, const TableViewItem& item);

    QPointer<QuivenTableView> tableView_;
    const TableView parent_;
    bool allowsSelection_ = true;
    std::vector<TableViewColumn> columns_;
    std::vector<std::shared_ptr<TableViewItem>> originalData_;
    std::vector<std::shared_ptr<TableViewItem>> sortedData_;
    QPointer<TableCellView> footerRow_;
    std::optional<std::pair<QString, bool>> sortKey_;
};

}  // namespace quiven
