// A table whose cells are widgets. Its data source tells it how many rows there are; its
// delegate makes a cell view per column for each row that comes into sight, usually a view
// reused from the table's pool under the column's identifier (a reused view keeps what it had
// until the delegate changes it). Rows that leave the sight and every row on a reload give their
// views back to the pool; a view without an identifier is freed instead. The same view given for
// several columns of one row covers them all. Rows are selected as a whole; their selection is
// drawn as each row's record says. The table never sorts.
#pragma once

#include "ui/kit/table/TableRowView.h"

#include <QtCore/QPointer>
#include <QtWidgets/QTableView>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace quiven {

class CellGridModel;
class TableCellView;
class TableColumn;
class TableHeaderView;
class TableViewDataSource;
class TableViewDelegate;

class ViewBasedTableView : public QTableView {
public:
    // How the columns follow the table's width: not at all, or the last resizable column first,
    // going on to the one before it when a column reaches its minimum or maximum width.
    enum class ColumnAutoresizingStyle { none, reverseSequential };

    explicit ViewBasedTableView(QWidget* parent = nullptr);
    ~ViewBasedTableView() override;

    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(TableViewDataSource* dataSource) { dataSource_ = dataSource; }
    TableViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TableViewDelegate* delegate) { delegate_ = delegate; }

    void addTableColumn(std::unique_ptr<TableColumn> column);
    void removeTableColumn(TableColumn* column);
    // Moves the column at `from` to the place `to` (both counted from 0); the rows' views come
    // again with the next reload. Nothing when either is out of range.
    void moveColumn(int from, int to);
    const std::vector<std::unique_ptr<TableColumn>>& tableColumns() const { return columns_; }
    int columnIndex(const QString& identifier) const;  // -1 when none has it

    // Fixes the width of the first column with the identifier: its width and maximum width
    // become the width and only the table's autoresizing may change it. Nothing when none has it.
    void setFixedColumnWidth(const QString& identifier, double width);

    int numberOfRows() const;
    // Asks the data source for the rows again and every shown row for its views; the selection
    // stays where it was.
    void reloadData();
    // A view from the pool under the identifier, or none.
    TableCellView* makeView(const QString& identifier);
    // The shown view of a column and a row, or none.
    TableCellView* view(int column, int row) const;
    TableRowView* rowView(int row) const;
    // The row and column of the last click or double click, -1 when it hit none.
    int clickedRow() const { return clickedRow_; }
    int clickedColumn() const { return clickedColumn_; }
    std::vector<int> selectedRowIndexes() const;

    // None: the table shows no header. The table takes the header.
    void setHeaderView(TableHeaderView* header);
    TableHeaderView* headerView() const;

    QColor backgroundColor() const;
    void setBackgroundColor(const QColor& color);
    bool allowsMultipleSelection() const;
    void setAllowsMultipleSelection(bool allows);
    bool allowsColumnReordering() const;
    void setAllowsColumnReordering(bool allows);
    ColumnAutoresizingStyle columnAutoresizingStyle() const { return autoresizingStyle_; }
    void setColumnAutoresizingStyle(ColumnAutoresizingStyle style);
    // The height of rows whose delegate gives none; rowHeight(row) is a shown row's own.
    using QTableView::rowHeight;
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    TableRowView::SelectionHighlightStyle selectionHighlightStyle() const { return highlightStyle_; }
    void setSelectionHighlightStyle(TableRowView::SelectionHighlightStyle style) { highlightStyle_ = style; }

    // Runs on a click anywhere in the table's rows area, after the selection followed it and
    // clickedRow() and clickedColumn() are set.
    const std::function<void()>& action() const { return action_; }
    void setAction(std::function<void()> action) { action_ = std::move(action); }

    // Runs on a double click anywhere in the table's rows area, after clickedRow() is set.
    const std::function<void()>& doubleAction() const { return doubleAction_; }
    void setDoubleAction(std::function<void()> action) { doubleAction_ = std::move(action); }

    // The columns' own widths and limits reach the header (TableColumn calls it).
    void columnDidChange(const TableColumn& column);

protected:
    void initViewItemOption(QStyleOptionViewItem* option) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct ShownRow {
        std::unique_ptr<TableRowView> record;
        std::vector<QPointer<TableCellView>> cells;  // one per column, none for hidden ones
    };

    void applyColumn(int index);
    void applyColumns();
    void applyRowHeights();
    void tileColumns();
    void layoutCells();
    void showRow(int row);
    void placeRow(int row, const ShownRow& shown);
    void giveBack(ShownRow& shown);
    void freeUnusedOrphans();
    bool isShown(const TableCellView* view) const;
    void setRowsEmphasized(bool emphasized);

    CellGridModel* grid_;
    std::vector<std::unique_ptr<TableColumn>> columns_;
    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* delegate_ = nullptr;
    std::map<int, ShownRow> shown_;
    std::map<QString, std::vector<QPointer<TableCellView>>> pool_;
    std::vector<QPointer<TableCellView>> vended_;
    std::vector<QPointer<TableCellView>> orphans_;
    bool hasHeader_ = true;
    bool tiling_ = false;
    bool layingOut_ = false;
    int clickedRow_ = -1;
    int clickedColumn_ = -1;
    double rowHeight_ = 24;
    ColumnAutoresizingStyle autoresizingStyle_ = ColumnAutoresizingStyle::none;
    TableRowView::SelectionHighlightStyle highlightStyle_ = TableRowView::SelectionHighlightStyle::regular;
    std::function<void()> action_;
    std::function<void()> doubleAction_;
};

}  // namespace quiven
