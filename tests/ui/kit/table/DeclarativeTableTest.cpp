// The declarative table: rows and footer, when it reloads, double clicks to onDoubleTap, what it
// takes only once, its columns, and its Text, Button and Icon cells.
#include "TestRow.h"
#include "ui/kit/KitApplication.h"
#include "ui/kit/QuivenColor.h"
#include "ui/kit/table/QuivenTableCellButtonView.h"
#include "ui/kit/table/QuivenTableCellIconView.h"
#include "ui/kit/table/QuivenTableCellView.h"
#include "ui/kit/table/QuivenTableRowView.h"
#include "ui/kit/table/QuivenTableView.h"
#include "ui/kit/table/TableCellTextField.h"
#include "ui/kit/table/TableColumn.h"
#include "ui/kit/table/TableHeaderView.h"
#include "ui/kit/table/TableViewCoordinator.h"
#include "ui/kit/table/TableViewHost.h"

#include <QtTest/QTest>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace quiven;
using test::TestRow;

namespace {

using ItemList = std::vector<std::shared_ptr<TableViewItem>>;

// Tests describe a table with value(), build it with show(), and pass changed descriptions to
// update(). Taps and reloads add up over all hosts of a test, so later expectations include
// earlier ones.
class DeclarativeTable : public test::KitTest {
protected:
    // Tests address cells by these column numbers: 0 name, 1 GUID, 2 button, 3 icon. The GUID
    // column is the one that stretches, with 160 as its least width.
    TableView value(ItemList items)
    {
        TableView v{.allowsSelection = true, .hasHeader = true, .hasVerticalScroller = true,
                    .headerBackgroundColor = QColor(Qt::black), .items = std::move(items)};
        v.columns.emplace_back(QStringLiteral("name"), QStringLiteral("Name"), ColumnType::Text);
        v.columns.emplace_back(QStringLiteral("fguid"), QStringLiteral("GUID"), ColumnType::Text, false, true, true, false, 160);
        v.columns.emplace_back(QStringLiteral("action"), QStringLiteral(""), ColumnType::Button);
        v.columns.emplace_back(QStringLiteral("icon"), QStringLiteral(""), ColumnType::Icon, false, true, false, false, 40);
        // Captures the fixture, so a host must not outlive the test.
        v.onDoubleTap = [this](int index) { taps.push_back(index); };
        return v;
    }

    // A host shown at 520 by 400 with the value's first update delivered, as a screen does.
    std::unique_ptr<TableViewHost> show(const TableView& v)
    {
        auto host = std::make_unique<TableViewHost>(v);
        host->resize(520, 400);
        host->show();
        // Connected before the first update so that its reload is counted: three rows leave the
        // count at 1, an empty table at 0.
        QObject::connect(host->tableView()->model(), &QAbstractItemModel::modelReset, [this] { ++reloads; });
        host->update(v);
        return host;
    }

    // Makes new objects on each call. Two lists with equal texts are therefore different data to
    // the table.
    static ItemList rows(int n)
    {
        ItemList out;
        for (int i = 0; i < n; ++i)
            out.push_back(std::make_shared<TestRow>(QStringLiteral("Dorvex %1").arg(i), QStringLiteral("GUID-%1").arg(i)));
        return out;
    }

    // The marker tells a missing cell, or one without a text field, from a cell whose text is
    // empty.
    static QString text(const TableViewHost& host, int column, int row)
    {
        auto* cell = host.tableView()->view(column, row);
        return cell && cell->textField() ? cell->textField()->text() : QStringLiteral("<none>");
    }

    static void doubleClick(QuivenTableView& table, int y)
    {
        // The point is in viewport coordinates, 20 pixels from the left and so inside the first
        // column.
        const QPoint at(20, y);
        QWidget* target = table.viewport()->childAt(at);
        if (!target)
            target = table.viewport();
        // The event goes to the widget under the point, as a real click would, with the position
        // mapped into that widget. This also tests that a click on a cell reaches the table.
        QTest::mouseDClick(target, Qt::LeftButton, {}, target->mapFrom(table.viewport(), at));
    }

    std::vector<int> taps;
    int reloads = 0;
};

}  // namespace

TEST_F(DeclarativeTable, RowsAndTheFooter)
{
    auto host = show(value({}));
    EXPECT_EQ(host->tableView()->numberOfRows(), 0);
    // Replacing an empty list with an empty list is no change, so nothing reloads.
    EXPECT_EQ(reloads, 0);

    TableView v = value({});
    // The pointer is kept to check that the table shows this very view and not a copy.
    auto* footer = new QuivenTableCellView;
    footer->configure(QStringLiteral("2 devices"), {});
    v.footerRow = footer;
    host->update(v);
    // The footer counts as a row of its own, even with no items.
    EXPECT_EQ(host->tableView()->numberOfRows(), 1);
    // A new footer is enough for a reload, though the items are the same.
    EXPECT_EQ(reloads, 1);
    // The one footer view covers the row.
    EXPECT_EQ(host->tableView()->view(0, 0), footer);
    EXPECT_EQ(host->tableView()->view(1, 0), footer);
    EXPECT_EQ(footer->geometry().width(), host->tableView()->viewport()->width());
    EXPECT_EQ(footer->height(), 28);

    v.items = rows(2);
    host->update(v);
    EXPECT_EQ(host->tableView()->numberOfRows(), 3);
    // The footer moves behind the items: with two of them it is row 2.
    EXPECT_EQ(host->tableView()->view(0, 2), footer);
    EXPECT_EQ(text(*host, 0, 1), QStringLiteral("Dorvex 1"));
}

TEST_F(DeclarativeTable, ItReloadsOnlyForOtherObjectsOrAnotherOrder)
{
    ItemList items = rows(3);
    auto host = show(value(items));
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(text(*host, 0, 0), QStringLiteral("Dorvex 0"));

    // The same objects, though changed, reload nothing.
    static_cast<TestRow&>(*items[0]).name = QStringLiteral("Renamed");
    // The vector is copied but its pointers are the same, and those decide.
    host->update(value(items));
    EXPECT_EQ(reloads, 1);
    // The cell keeps the text it was built with, so a changed object isn't seen until the next
    // reload.
    EXPECT_EQ(text(*host, 0, 0), QStringLiteral("Dorvex 0"));

    ItemList reordered = {items[1], items[0], items[2]};
    host->update(value(reordered));
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(text(*host, 0, 0), QStringLiteral("Dorvex 1"));
    // The reload for the new order also picks up the earlier renaming, now in row 1.
    EXPECT_EQ(text(*host, 0, 1), QStringLiteral("Renamed"));

    // Same names and order as at the start, but other objects, so this has to reload.
    ItemList fresh = rows(3);
    host->update(value(fresh));
    EXPECT_EQ(reloads, 3);
    EXPECT_EQ(text(*host, 0, 1), QStringLiteral("Dorvex 1"));
    // Compares pointers: the coordinator must hold these objects in the given order.
    EXPECT_EQ(host->coordinator().sortedData(), fresh);
}

TEST_F(DeclarativeTable, ADoubleClickOnARowTapsItsIndexOnce)
{
    ItemList items = rows(3);
    TableView v = value(items);
    auto* footer = new QuivenTableCellView;
    v.footerRow = footer;
    auto host = show(v);
    QuivenTableView& table = *host->tableView();
    // Rows are 28 high, so 14 aims at the middle.
    const auto rowY = [&](int row) { return table.rowViewportPosition(row) + 14; };
    doubleClick(table, rowY(1));
    EXPECT_EQ(taps, std::vector<int>{1});
    // With three items the footer is row 3. It has no item, so a click there must not report an
    // index.
    doubleClick(table, rowY(3));  // the footer
    // Three items and the footer end at 4 * 28 = 112, well above 380.
    doubleClick(table, 380);     // below the rows
    EXPECT_EQ(taps, std::vector<int>{1});

    // The index is the item's place in items.
    host->update([&] {
        TableView changed = value({items[2], items[0]});
        changed.footerRow = footer;
        return changed;
    }());
    // The object now in row 0 was at index 2 before. The tap must give its new place.
    doubleClick(table, rowY(0));
    EXPECT_EQ(taps, (std::vector<int>{1, 0}));

    TableView silent = value(items);
    // Without a callback a double click has to pass quietly, and the taps stay at the two from
    // before.
    silent.onDoubleTap = nullptr;
    auto quiet = show(silent);
    doubleClick(*quiet->tableView(), quiet->tableView()->rowViewportPosition(0) + 14);
    EXPECT_EQ(taps.size(), 2u);
}

TEST_F(DeclarativeTable, LaterColumnsHeaderScrollerAndCallbackAreIgnored)
{
    ItemList items = rows(2);
    auto host = show(value(items));
    // New row objects make this update a real change of data, while the other settings must stay
    // as first given.
    TableView later = value(rows(2));
    // Without the name column the GUID would be first, so a table that took the new columns would
    // show it in column 0.
    later.columns.erase(later.columns.begin());
    later.hasHeader = false;
    later.hasVerticalScroller = false;
    later.allowsMultipleSelection = true;
    later.headerBackgroundColor = Qt::red;
    std::vector<int> laterTaps;
    later.onDoubleTap = [&](int i) { laterTaps.push_back(i); };
    host->update(later);

    QuivenTableView& table = *host->tableView();
    ASSERT_EQ(table.tableColumns().size(), 4u);
    EXPECT_EQ(table.tableColumns()[0]->identifier(), QStringLiteral("name"));
    EXPECT_EQ(text(*host, 0, 0), QStringLiteral("Dorvex 0"));  // the cells still read the first columns
    ASSERT_TRUE(table.headerView());
    EXPECT_EQ(table.tableColumns()[0]->headerCell()->headerBackgroundColor, QColor(Qt::black));
    // Comes from the first value, which asked for a scroller. A table built without one has the
    // bar always off.
    EXPECT_EQ(table.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_FALSE(table.allowsMultipleSelection());
    doubleClick(table, table.rowViewportPosition(1) + 14);
    // The tap goes to the callback the host was built with, although the later value brought its
    // own.
    EXPECT_EQ(taps, std::vector<int>{1});
    EXPECT_TRUE(laterTaps.empty());
}

TEST_F(DeclarativeTable, TheTableAsBuilt)
{
    TableView v = value(rows(2));
    // Set before the host is built, as later changes to it have no effect.
    v.hasVerticalScroller = false;
    auto host = show(v);
    QuivenTableView& table = *host->tableView();
    EXPECT_FALSE(table.allowsColumnReordering());
    EXPECT_EQ(table.columnAutoresizingStyle(), ViewBasedTableView::ColumnAutoresizingStyle::reverseSequential);
    EXPECT_EQ(table.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(table.horizontalHeader()->height(), 28);
    EXPECT_EQ(table.rowHeight(0), 28);
    EXPECT_EQ(table.rowHeight(1), 28);
    const auto& columns = table.tableColumns();
    // The name column can be resized by the user but doesn't follow the table's width. The GUID
    // column does.
    EXPECT_EQ(columns[0]->resizingMask(), TableColumn::userResizingMask);
    EXPECT_EQ(columns[1]->resizingMask(), TableColumn::autoresizingMask);
    EXPECT_EQ(columns[1]->minWidth(), 160);
    const TableHeaderCell& cell = *columns[0]->headerCell();
    EXPECT_EQ(cell.title(), QStringLiteral("Name"));
    EXPECT_FALSE(cell.smallLeading);
    EXPECT_FALSE(cell.kerning());
    EXPECT_EQ(cell.contentVerticalInset, 6);
    EXPECT_TRUE(cell.drawsBottomBorder);
    EXPECT_EQ(cell.headerBackgroundColor, QColor(Qt::black));

    // The resizable column takes the table's width, and never goes below its own.
    EXPECT_EQ(columns[1]->width(), table.viewport()->width() - 100 - 100 - 40);
    EXPECT_EQ(columns[0]->width(), 100);
    host->resize(300, 400);
    // At 300 only 60 would be left over, so the column stops at its least width of 160.
    EXPECT_EQ(columns[1]->width(), 160);
    EXPECT_EQ(columns[0]->width(), 100);
    // The columns now need 100 + 160 + 100 + 40 = 400, more than the table is wide, so it scrolls
    // sideways.
    EXPECT_GT(table.horizontalScrollBar()->maximum(), 0);

    TableView bare = value(rows(1));
    bare.hasHeader = false;
    auto headless = show(bare);
    EXPECT_FALSE(headless->tableView()->headerView());
    EXPECT_TRUE(headless->tableView()->horizontalHeader()->isHidden());
    // Without a header the rows start at the very top, with no empty strip left for it.
    EXPECT_EQ(headless->tableView()->viewport()->geometry().top(), 0);
}

TEST_F(DeclarativeTable, SelectionIsDrawnOnlyWhenAllowed)
{
    for (bool allowed : {true, false}) {
        TableView v = value(rows(2));
        v.allowsSelection = allowed;
        auto host = show(v);
        auto* record = dynamic_cast<QuivenTableRowView*>(host->tableView()->rowView(0));
        ASSERT_TRUE(record);
        // Nothing is selected here. The row view takes these settings from the value when it is
        // made.
        EXPECT_EQ(record->highlightOnSelection(), allowed);
        EXPECT_EQ(record->emphasizedOnSelection(), allowed);
        EXPECT_EQ(record->isEmphasized(), allowed);
    }
}

TEST_F(DeclarativeTable, TextCells)
{
    // An empty name lets the placeholder show, and the second row has neither.
    auto row = std::make_shared<TestRow>(QString(), QStringLiteral("GUID-7"));
    row->placeholder = QStringLiteral("Unnamed");
    auto bare = std::make_shared<TestRow>();
    TableView v = value({row, bare});
    v.columns[0].editable = true;
    v.columns[0].paragraphStyle.alignment = Qt::AlignRight;
    // The two added columns become numbers 4 and 5, behind the icon column.
    v.columns.emplace_back(QStringLiteral("bays"), QStringLiteral("Bays"), ColumnType::Text);
    // The row has no value under this identifier. The conversion must still be called, with
    // nullopt, and its answer shown.
    v.columns.emplace_back(QStringLiteral("missing"), QStringLiteral("?"), ColumnType::Text, false, true, false, false, 100,
                           QuivenFont::regular(12), TableParagraphStyle{}, false, true,
                           [](const std::optional<QVariant>& value) { return value ? QStringLiteral("some") : QStringLiteral("none"); });
    auto host = show(v);
    QuivenTableView& table = *host->tableView();
    auto* name = table.view(0, 0);
    ASSERT_TRUE(dynamic_cast<QuivenTableCellView*>(name));
    EXPECT_EQ(name->textField()->text(), QString());
    EXPECT_EQ(name->textField()->placeholderText(), QStringLiteral("Unnamed"));
    EXPECT_TRUE(name->textField()->isEditable());
    // Only the horizontal part is compared, since an alignment can also carry a vertical flag.
    EXPECT_EQ(name->textField()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(table.view(0, 1)->textField()->placeholderText(), QString());
    // Editing is set for each column by itself, so making the name editable leaves this one alone.
    EXPECT_FALSE(table.view(1, 0)->textField()->isEditable());
    EXPECT_EQ(text(*host, 1, 0), QStringLiteral("GUID-7"));
    EXPECT_EQ(text(*host, 4, 0), QString());  // an int under the default conversion
    EXPECT_EQ(text(*host, 5, 0), QStringLiteral("none"));
}

TEST_F(DeclarativeTable, ButtonCells)
{
    // Four kinds of row: title and action, the same with a warning, action without title, and
    // title without action.
    auto plain = std::make_shared<TestRow>(), warned = std::make_shared<TestRow>(), untitled = std::make_shared<TestRow>(),
         idle = std::make_shared<TestRow>();
    int registered = 0, warnedRuns = 0;
    plain->title = QStringLiteral("Register");
    plain->action = [&] { ++registered; };
    warned->title = QStringLiteral("Register");
    warned->action = [&] { ++warnedRuns; };
    warned->toolTip = QStringLiteral("Not registered");
    warned->warning = true;
    untitled->action = [] {};
    idle->title = QStringLiteral("Idle");
    // The plain TableViewItem at the end offers no button at all.
    auto host = show(value({plain, warned, untitled, idle, std::make_shared<TableViewItem>()}));
    QuivenTableView& table = *host->tableView();
    const auto button = [&](int row) { return dynamic_cast<QuivenTableCellButtonView*>(table.view(2, row)); };

    // Fatal because the lines below dereference these. Rows 2 and 3 must have a cell view too,
    // even if its button is hidden.
    ASSERT_TRUE(button(0) && button(1) && button(2) && button(3));
    EXPECT_TRUE(button(0)->button()->isVisible());
    EXPECT_TRUE(button(0)->button()->isBordered());
    EXPECT_EQ(button(0)->button()->text(), QStringLiteral("Register"));
    EXPECT_GT(button(0)->button()->width(), 0);
    EXPECT_EQ(button(0)->button()->height(), TableViewCoordinator::kButtonHeight);
    button(0)->button()->click();
    EXPECT_EQ(registered, 1);

    // A warning replaces the titled button with a triangle without a border. The title isn't
    // drawn, and the tool tip says what is wrong.
    QuivenButton& triangle = *button(1)->button();
    EXPECT_TRUE(triangle.isVisible());
    EXPECT_FALSE(triangle.isBordered());
    EXPECT_EQ(triangle.imagePosition(), QuivenButton::ImagePosition::imageOnly);
    ASSERT_TRUE(triangle.image());
    EXPECT_EQ(triangle.image()->name(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(triangle.contentTintColor(), QuivenColor(QuivenColor::Case::Peru).qColor());
    EXPECT_EQ(triangle.toolTip(), QStringLiteral("Not registered"));
    triangle.click();
    // The triangle is still a button and runs the row's action.
    EXPECT_EQ(warnedRuns, 1);

    // A button needs both a title and an action to be shown. Each of these rows lacks one of them.
    EXPECT_TRUE(button(2)->button()->isHidden());
    EXPECT_TRUE(button(3)->button()->isHidden());
    EXPECT_EQ(table.view(2, 4), nullptr);  // a row without a button
}

TEST_F(DeclarativeTable, IconCells)
{
    auto drive = std::make_shared<TestRow>(), unknown = std::make_shared<TestRow>(), none = std::make_shared<TestRow>();
    drive->icon = QStringLiteral("externaldrive");
    // Sets a tint other than the default, so the check below can tell the two apart.
    drive->tint = QuivenColor(QuivenColor::Case::Peru).qColor();
    // A name that no symbol has must leave the icon empty without losing the cell.
    unknown->icon = QStringLiteral("no.such.symbol");
    auto host = show(value({drive, unknown, none, std::make_shared<TableViewItem>()}));
    QuivenTableView& table = *host->tableView();
    const auto icon = [&](int row) { return dynamic_cast<QuivenTableCellIconView*>(table.view(3, row)); };
    ASSERT_TRUE(icon(0) && icon(1) && icon(2));
    ASSERT_TRUE(icon(0)->iconView()->image());
    EXPECT_EQ(icon(0)->iconView()->image()->name(), QStringLiteral("externaldrive"));
    // The tint colours a template image, so the symbol has to be one.
    EXPECT_TRUE(icon(0)->iconView()->image()->isTemplate());
    EXPECT_EQ(icon(0)->iconView()->contentTintColor(), QuivenColor(QuivenColor::Case::Peru).qColor());
    EXPECT_EQ(icon(0)->iconView()->size(), QSize(16, 16));
    // The icon is smaller than its cell and has to sit in the middle of it.
    EXPECT_EQ(icon(0)->iconView()->geometry().center(), icon(0)->rect().center());
    EXPECT_FALSE(icon(1)->iconView()->image());
    EXPECT_FALSE(icon(2)->iconView()->image());
    // A row that sets no tint gets this default, even when it has no image.
    EXPECT_EQ(icon(2)->iconView()->contentTintColor(), QuivenColor(QuivenColor::Case::Olive).qColor());
    // A plain item has no icon to offer, so there is no view, unlike the rows whose icon is merely
    // empty.
    EXPECT_EQ(table.view(3, 3), nullptr);
}
