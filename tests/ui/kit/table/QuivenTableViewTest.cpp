// QuivenTableView: double clicks to the additional delegate, its two ways of being made, the
// rows' selection drawing, the scroll view that passes the wheel on, and fixed column widths.
#include "ui/kit/KitApplication.h"
#include "ui/kit/QuivenColor.h"
#include "ui/kit/table/DisablableScrollView.h"
#include "ui/kit/table/PinSubviewToEdges.h"
#include "ui/kit/table/QuivenTableCellView.h"
#include "ui/kit/table/QuivenTableRowView.h"
#include "ui/kit/table/QuivenTableView.h"
#include "ui/kit/table/QuivenTableViewDelegate.h"
#include "ui/kit/table/TableColumn.h"
#include "ui/kit/table/TableViewDataSource.h"
#include "ui/kit/table/TableViewDelegate.h"

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace quiven;

namespace {

// Five text rows in two columns, rows of a chosen record, double clicks recorded.
class TextRows : public TableViewDataSource, public TableViewDelegate, public QuivenTableViewDelegate {
public:
    // Tests change count between reloads; the table is expected to follow at its next
    // reloadData().
    int numberOfRows(ViewBasedTableView&) override { return count; }
    TableCellView* viewFor(ViewBasedTableView& table, TableColumn* column, int row) override
    {
        // Counts requests rather than new cells, because makeTextCell() may hand back a reused
        // one. The count is therefore an upper bound on the cells built through here.
        ++made;
        return QuivenTableView::makeTextCell(table, column->identifier(), QStringLiteral("row %1").arg(row), {});
    }
    std::unique_ptr<TableRowView> rowViewForRow(ViewBasedTableView&, int) override
    {
        // The two flags are copied into the row view when it is made, so a test has to set them on
        // the record before the table asks for its rows.
        auto row = std::make_unique<QuivenTableRowView>();
        row->setHighlightOnSelection(highlight);
        row->setEmphasizedOnSelection(emphasized);
        return row;
    }
    // The row is stored as it comes, including -1 for a double click below the last row.
    void didDoubleClickRow(QuivenTableView&, int row) override { doubleClicked.push_back(row); }

    int count = 5;
    int made = 0;
    bool highlight = true;
    bool emphasized = false;
    std::vector<int> doubleClicked;
};

// The fixture owns the rows and the tables are locals of the test bodies, so a table is destroyed
// before the source and delegate it points to.
class QuivenTableViewTest : public test::KitTest {
protected:
    // Two columns of 120 points, the rows as source and delegate, no header.
    void connect(ViewBasedTableView& table)
    {
        for (const char* id : {"a", "b"}) {
            auto column = std::make_unique<TableColumn>(QString::fromLatin1(id));
            column->setWidth(120);
            table.addTableColumn(std::move(column));
        }
        table.setDataSource(&rows);
        table.setDelegate(&rows);
        table.setHeaderView(nullptr);
    }

    // The reload comes last, once the table has its height, because a table without height makes
    // no cells. The width of 240 holds both columns of 120, and 300 leaves empty space under five
    // rows.
    void attach(ViewBasedTableView& table)
    {
        connect(table);
        table.resize(240, 300);
        table.show();
        table.reloadData();
    }

    // A double click where the user would make it: on the widget under the point.
    static void doubleClick(ViewBasedTableView& table, QPoint at)
    {
        // childAt() answers null where no cell lies, such as below the last row; the viewport then
        // takes the event. The point has to be converted to the target's own coordinates before it
        // is sent.
        QWidget* target = table.viewport()->childAt(at);
        if (!target)
            target = table.viewport();
        QTest::mouseDClick(target, Qt::LeftButton, {}, target->mapFrom(table.viewport(), at));
    }

    static QColor middleOfRow(ViewBasedTableView& table, int row)
    {
        // Samples x 230, near the right end of the second column (120 to 240) and past its short
        // text, two pixels below the row's top. The pixel is thus row or table background rather
        // than a glyph.
        const QImage image = table.viewport()->grab().toImage();
        return image.pixelColor(230, table.rowViewportPosition(row) + 2);
    }

    TextRows rows;
};

}  // namespace

TEST_F(QuivenTableViewTest, ADoubleClickReachesTheAdditionalDelegateWithItsRow)
{
    QuivenTableView table;
    attach(table);
    table.setAdditionalDelegate(&rows);
    // Proves that row 3 has a cell under the point, so the double click goes through a cell's
    // widget and not straight to the viewport.
    ASSERT_TRUE(table.view(0, 3));
    doubleClick(table, QPoint(20, table.rowViewportPosition(3) + 10));
    doubleClick(table, QPoint(20, 290));  // below the last row
    EXPECT_EQ(rows.doubleClicked, (std::vector<int>{3, -1}));

    // Without the additional delegate the double click is reported to nobody, yet clickedRow()
    // still moves to row 0.
    table.setAdditionalDelegate(nullptr);
    doubleClick(table, QPoint(20, 10));
    EXPECT_EQ(rows.doubleClicked.size(), 2u);
    EXPECT_EQ(table.clickedRow(), 0);
}

TEST_F(QuivenTableViewTest, ALayoutTableHasTheEerieBackgroundAndNoDoubleAction)
{
    // A table made with the FromLayout tag differs from a default one in two ways checked here:
    // its background, and that a double click does nothing until a double action is set.
    QuivenTableView table(QuivenTableView::FromLayout{});
    attach(table);
    table.setAdditionalDelegate(&rows);
    EXPECT_EQ(table.backgroundColor(), QuivenColor(QuivenColor::Case::Eerie).qColor());
    // Row 4 is not selected, so the table's background shows through it. rgb() leaves the alpha
    // out of the comparison.
    EXPECT_EQ(middleOfRow(table, 4).rgb(), QuivenColor(QuivenColor::Case::Eerie).qColor().rgb());
    doubleClick(table, QPoint(20, 10));
    EXPECT_TRUE(rows.doubleClicked.empty());
    // didDoubleSelectRow() takes no row; the delegate still receives 0, the row of the double
    // click that ran the action.
    table.setDoubleAction([&] { table.didDoubleSelectRow(); });
    doubleClick(table, QPoint(20, 10));
    EXPECT_EQ(rows.doubleClicked, std::vector<int>{0});

    QuivenTableView made;
    EXPECT_NE(made.backgroundColor(), QuivenColor(QuivenColor::Case::Eerie).qColor());
}

TEST_F(QuivenTableViewTest, RowsDrawTheirSelectionAsTheirRecordSays)
{
    struct Case {
        bool highlight, emphasized, focused;
        std::optional<QColor> expected;  // none: the table's background
    };
    const QColor accent = TableRowView::emphasizedSelectionColor(), grey = TableRowView::unemphasizedSelectionColor();
    // Focus changes nothing: a row emphasized by its record is accent without focus, and one that
    // is not stays grey with it. Highlight off wins over emphasized, so {false, true, true} draws
    // no selection at all.
    const Case cases[] = {
        {true, false, false, grey}, {true, false, true, grey},          {true, true, false, accent},
        {true, true, true, accent}, {false, true, true, std::nullopt}, {false, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.highlight << c.emphasized << c.focused);
        rows.highlight = c.highlight;
        rows.emphasized = c.emphasized;
        // Each case needs its own table, because the row views take their flags when they are
        // made.
        QuivenTableView table;
        table.setBackgroundColor(Qt::black);
        attach(table);
        table.selectRow(2);
        // The focus event is sent by hand, so the outcome does not depend on whether the platform
        // activates the window.
        QFocusEvent focus(c.focused ? QEvent::FocusIn : QEvent::FocusOut);
        QApplication::sendEvent(&table, &focus);
        EXPECT_EQ(middleOfRow(table, 2).rgb(), c.expected.value_or(QColor(Qt::black)).rgb());
        EXPECT_EQ(middleOfRow(table, 1).rgb(), QColor(Qt::black).rgb());
    }
}

TEST_F(QuivenTableViewTest, ReloadKeepsTheSelectionAndReusesTheCells)
{
    QuivenTableView table;
    attach(table);
    table.selectRow(1);
    // A QPointer turns null when its widget is deleted, so finding it set after the reload shows
    // that the cell survived.
    QPointer<TableCellView> cell = table.view(0, 1);
    table.reloadData();
    EXPECT_EQ(table.selectedRowIndexes(), std::vector<int>{1});
    EXPECT_FALSE(cell.isNull());
    // With one row left, the selected row 1 no longer exists: the selection must be dropped, not
    // moved to row 0.
    rows.count = 1;
    table.reloadData();
    EXPECT_EQ(table.numberOfRows(), 1);
    EXPECT_TRUE(table.selectedRowIndexes().empty());
    EXPECT_EQ(table.view(0, 1), nullptr);
}

// A table reloaded while it has no height, as a view loading before its window is laid out,
// makes no row's views; once sized it makes those of the rows in view, not of every row.
TEST_F(QuivenTableViewTest, OnlyTheRowsInViewGetViewsAlsoBeforeTheFirstLayout)
{
    rows.count = 500;
    QuivenTableView table;
    connect(table);
    // The frame takes its width at top and bottom, so this height leaves exactly nothing for the
    // viewport.
    table.resize(240, 2 * table.frameWidth());
    table.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(table.viewport()->height(), 0);
    table.reloadData();
    EXPECT_EQ(rows.made, 0);
    EXPECT_EQ(table.view(0, 0), nullptr);

    table.resize(240, 300);
    QCoreApplication::processEvents();
    ASSERT_NE(table.view(0, 0), nullptr);
    // The extra row allows for one cut off at the bottom. With a viewport of 298 and rows of 30,
    // for example, 298 / 30 + 1 gives 10: row 11 must have no view, and rows 0 to 10 in two
    // columns allow at most 22 requests.
    const int inView = table.viewport()->height() / table.rowHeight(0) + 1;
    EXPECT_EQ(table.view(0, inView + 1), nullptr);
    EXPECT_LE(rows.made, 2 * (inView + 1));
}

TEST_F(QuivenTableViewTest, ADisabledScrollViewPassesTheWheelToThePageBehindIt)
{
    QScrollArea page;
    // Both areas have something to scroll, 800 in a page of 200 and 900 in an inner view of 150,
    // so what moves shows who took the wheel. The page owns the content, which owns the inner
    // view.
    page.resize(200, 200);
    auto* content = new QWidget;
    content->resize(180, 800);
    auto* inner = new DisablableScrollView(content);
    inner->setGeometry(0, 0, 180, 150);
    auto* tall = new QWidget;
    tall->resize(160, 900);
    inner->setWidget(tall);
    page.setWidget(content);
    page.show();

    auto wheel = [&] {
        const QPointF at(20, 20);
        // An angle delta of -120 is one notch downwards, which raises a vertical scroll bar's
        // value. Qt offers a wheel event that is not accepted to the parent widget, which is how
        // it can reach the page.
        QWheelEvent event(at, inner->viewport()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(inner->viewport(), &event);
    };
    // Nothing has been switched off before this: scrolling is disabled in a newly made view.
    wheel();
    EXPECT_EQ(inner->verticalScrollBar()->value(), 0);
    EXPECT_GT(page.verticalScrollBar()->value(), 0);

    const int pageAt = page.verticalScrollBar()->value();
    inner->setScrollingEnabled(true);
    wheel();
    EXPECT_GT(inner->verticalScrollBar()->value(), 0);
    EXPECT_EQ(page.verticalScrollBar()->value(), pageAt);
}

TEST_F(QuivenTableViewTest, PinnedSubviewsFillTheirView)
{
    QWidget view;
    auto* first = new QWidget;
    auto* second = new QWidget;
    // Pinning makes the view the parent, and so the owner, of a widget created without one. Both
    // are pinned before the resize, so their geometry has to follow it, and the second covers the
    // first rather than sharing the space.
    pinSubviewToEdges(view, first);
    pinSubviewToEdges(view, second);
    view.resize(300, 120);
    view.show();
    EXPECT_EQ(first->parentWidget(), &view);
    EXPECT_EQ(first->geometry(), view.rect());
    EXPECT_EQ(second->geometry(), view.rect());
}

TEST_F(QuivenTableViewTest, AFixedWidthColumn)
{
    QuivenTableView table;
    // Two columns share an identifier on purpose: fixing "size" must change the first and leave
    // the second alone.
    for (const char* id : {"size", "size", "name"}) {
        auto column = std::make_unique<TableColumn>(QString::fromLatin1(id));
        column->setMinWidth(60);
        column->setWidth(80);
        table.addTableColumn(std::move(column));
    }
    table.setFixedColumnWidth(QStringLiteral("nothing"), 120);
    for (const auto& column : table.tableColumns()) {
        EXPECT_EQ(column->width(), 80);
        EXPECT_EQ(column->resizingMask(), TableColumn::autoresizingMask | TableColumn::userResizingMask);
    }

    // Fixing sets width and maximum to 120 but keeps the minimum of 60, and takes away resizing by
    // the user while autoresizing stays. The column can therefore still shrink.
    table.setFixedColumnWidth(QStringLiteral("size"), 120);
    const auto& columns = table.tableColumns();
    EXPECT_EQ(columns[0]->width(), 120);
    EXPECT_EQ(columns[0]->maxWidth(), 120);
    EXPECT_EQ(columns[0]->minWidth(), 60);
    EXPECT_EQ(columns[0]->resizingMask(), TableColumn::autoresizingMask);
    EXPECT_EQ(table.horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(columns[1]->width(), 80);
    EXPECT_EQ(table.horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);

    // Autoresizing takes the last column first and never grows the fixed one beyond its width.
    table.setColumnAutoresizingStyle(ViewBasedTableView::ColumnAutoresizingStyle::reverseSequential);
    // The last column takes all the spare room: the viewport's width less 120 and 80.
    table.resize(1000, 200);
    table.show();
    EXPECT_EQ(columns[0]->width(), 120);
    EXPECT_EQ(table.columnWidth(0), 120);
    EXPECT_EQ(columns[1]->width(), 80);
    EXPECT_EQ(columns[0]->width() + columns[1]->width() + columns[2]->width(), table.viewport()->width());
    // Three minimums of 60 need 180, more than 100, so each column stops at its minimum, the fixed
    // one included, and together they are wider than the viewport.
    table.resize(100, 200);
    EXPECT_EQ(columns[2]->width(), 60);
    EXPECT_EQ(columns[1]->width(), 60);
    EXPECT_EQ(columns[0]->width(), 60);
}
