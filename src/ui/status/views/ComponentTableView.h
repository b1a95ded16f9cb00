// The construction the status tab's component tables share: a plain view owning a scroll view
// that never scrolls under the wheel and a view-based table with a transparent header, fixed
// column widths without identifiers (columns are told apart by position), 32 pt rows and a new
// cell for every request. The table reports clicks, fault clicks and selections from the
// picture to its subclass.
#pragma once

#include "foundation/gui/QuivenFont.h"
#include "ui/kit/table/TableRowView.h"
#include "ui/kit/table/TableViewDataSource.h"
#include "ui/kit/table/TableViewDelegate.h"
#include "ui/status/views/ComponentTableCell.h"

#include <QtWidgets/QWidget>

#include <vector>

namespace quiven {

class DisablableScrollView;
class TableColumn;
class ViewBasedTableView;

// A row view that draws the highlight of one column group (a third, a quarter or a half of the
// row) for the column last set, in the next drawing of the row only; the platform's own
// selection of a clicked row draws nothing. Never emphasised.
class ColumnHighlightRowView : public TableRowView {
public:
    // The row is split into `parts` equal parts; `partOfColumn` maps a column to its part.
    explicit ColumnHighlightRowView(int parts) : parts_(parts) {}

    int clickedColumn = -1;

    bool isEmphasized() const override { return false; }
    void setEmphasized(bool) override { TableRowView::setEmphasized(false); }
    bool drawsSelectionAcrossRow() const override { return true; }
    void drawRowSelection(QPainter& painter, const QRect& rowRect) override;
    // The colour of the highlight: the selected content's background.
    static QColor highlightColor();

protected:
    virtual int partOfColumn(int column) const { return column; }

private:
    int parts_;
};

class FanTableRowView : public ColumnHighlightRowView {
public:
    FanTableRowView() : ColumnHighlightRowView(3) {}
};

class PortTableRowView : public ColumnHighlightRowView {
public:
    PortTableRowView() : ColumnHighlightRowView(4) {}
};

// The left group's half for columns 0-2, the right group's for 3-5.
class SSDTableRowView : public ColumnHighlightRowView {
public:
    SSDTableRowView() : ColumnHighlightRowView(2) {}

protected:
    int partOfColumn(int column) const override { return column > 2 ? 1 : 0; }
};

class ComponentTableView : public QWidget, public TableViewDataSource, public TableViewDelegate, public ComponentTableCellDelegate {
public:
    ViewBasedTableView* tableView() const { return tableView_; }
    DisablableScrollView* scrollView() const { return scrollView_; }

    // Held weakly: the status tab outlives its tables.
    ComponentStatusTableViewDelegate* delegate = nullptr;

    // Deselects every row.
    void deselect();

    void componentFaultClicked(const std::vector<FaultInfo>& faults, const std::string& fguid) override;
    double heightOfRow(ViewBasedTableView& tableView, int row) override;

    // A column's header: its title in the font and alignment, with letter spacing of the point
    // size times the kern.
    struct ColumnStyle {
        QString title;
        QuivenFont font;
        Qt::Alignment alignment = Qt::AlignLeft;
        double kern = 0;
        // The title's inset above and below.
        double inset = 6;
    };

protected:
    // The table with the columns, each `width` wide; `clickable` gives it a click action and
    // the regular selection highlight, otherwise neither.
    ComponentTableView(const std::vector<ColumnStyle>& columns, double width, bool clickable, QWidget* parent);

    // The 0-based position of the column among the table's columns; -1 for none.
    int indexOf(const TableColumn* column) const;
    // Marks the row view's column for its next drawing and makes the row the only selected one,
    // when the state is on and the row is shown with a row view of the table's kind.
    void selectColumn(int row, int column, Qt::CheckState state);
    void reloadData();
    virtual void itemClicked() {}
    // For a table placed at a fixed height: the header takes what its one row leaves, at least
    // the titles' own height; their insets fold in, the titles stay centred.
    void fitHeaderTo(int tableHeight);

    static ColumnStyle titleColumn(QString title);

private:
    ViewBasedTableView* tableView_;
    DisablableScrollView* scrollView_;
};

}  // namespace quiven
