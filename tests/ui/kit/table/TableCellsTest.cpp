// The kit's cells: the lifespan rule and image, the button cell's fixed button, one content per
// hosting cell, text and size cells, the colour cell with its panel, and the cell factories'
// reuse.
#include "ui/kit/KitApplication.h"
#include "ui/kit/table/ColorPanel.h"
#include "ui/kit/table/ColorTableCell.h"
#include "ui/kit/table/QuivenTableCellButtonView.h"
#include "ui/kit/table/QuivenTableCellHostingView.h"
#include "ui/kit/table/QuivenTableCellLifespanView.h"
#include "ui/kit/table/QuivenTableCellTwoTextFieldView.h"
#include "ui/kit/table/QuivenTableCellView.h"
#include "ui/kit/table/QuivenTableView.h"
#include "ui/kit/table/SizeTableCell.h"
#include "ui/kit/table/TableCellTextField.h"
#include "ui/kit/table/TableCellView.h"
#include "ui/kit/table/TableColumn.h"
#include "ui/kit/table/TableViewDataSource.h"
#include "ui/kit/table/TableViewDelegate.h"

#include <QtCore/QLocale>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

using namespace quiven;

namespace {

class TableCells : public test::KitTest {};

// A table of one column whose cells the test makes with a given factory.
class FactoryTable : public TableViewDataSource, public TableViewDelegate {
public:
    // The table keeps this object as source and delegate, and make_ is already set when the body
    // runs. Construction is expected to request no cell: tests count one factory call after their
    // first reloadData().
    explicit FactoryTable(std::function<TableCellView*(ViewBasedTableView&, int row)> make) : make_(std::move(make))
    {
        table.addTableColumn(std::make_unique<TableColumn>(QStringLiteral("c")));
        table.setDataSource(this);
        table.setDelegate(this);
        table.resize(200, 200);
        table.show();
    }
    int numberOfRows(ViewBasedTableView&) override { return rows; }
    TableCellView* viewFor(ViewBasedTableView& t, TableColumn*, int row) override { return make_(t, row); }

    int rows = 1;
    QuivenTableView table;

private:
    std::function<TableCellView*(ViewBasedTableView&, int)> make_;
};

// Takes the place of a real panel window: it stores the colour and who brought it to front, and
// shows nothing.
class RecordingPanel : public ColorPanel {
public:
    QColor color() const override { return color_; }
    // Sends no action, so a cell loading its colour into the panel is not mistaken for a pick by
    // the user.
    void setColor(const QColor& c) override { color_ = c; }
    void orderFront(QObject* sender) override { frontedBy = sender; }
    // What the user does in the panel.
    void pick(const QColor& c)
    {
        // sendAction() carries no colour, so the new one must be in place before the cell is told.
        color_ = c;
        sendAction();
    }
    QObject* frontedBy = nullptr;

private:
    QColor color_;
};

}  // namespace

TEST_F(TableCells, LifespanImageFollowsTheRemainingLife)
{
    // The number is life used, the name life left, in steps of 25: 24 still gives ssd_100 and 25
    // gives ssd_075. Values outside 0 to 100 take the nearest end. INT_MIN is included because 100
    // - INT_MIN would overflow an int.
    const std::pair<int, const char*> cases[] = {{0, "ssd_100"},  {24, "ssd_100"}, {25, "ssd_075"}, {49, "ssd_075"},
                                                 {50, "ssd_050"}, {74, "ssd_050"}, {75, "ssd_025"}, {99, "ssd_025"},
                                                 {100, "ssd_000"}, {101, "ssd_000"}, {-1, "ssd_100"}, {INT_MIN, "ssd_100"}};
    // One cell goes through all the cases, so each setLifespan() has to replace the image left by
    // the one before.
    QuivenTableCellLifespanView cell;
    for (const auto& [used, name] : cases) {
        EXPECT_EQ(QuivenTableCellLifespanView::lifespanImageName(used), QString::fromLatin1(name)) << used;
        cell.setLifespan(used);
        ASSERT_TRUE(cell.lifespanView()->image()) << used;
        EXPECT_EQ(cell.lifespanView()->image()->name(), QString::fromLatin1(name)) << used;
    }
}

TEST_F(TableCells, ANewLifespanCellShowsAFullSsdAndPlacesItsImage)
{
    QuivenTableCellLifespanView cell;
    ASSERT_TRUE(cell.lifespanView()->image());
    EXPECT_EQ(cell.lifespanView()->image()->name(), QStringLiteral("ssd_100"));

    // Either way at the picture's own size, so a lone lifespan reads as large as those of a table.
    cell.resize(120, 28);
    const QSize own = cell.lifespanView()->image()->size().toSize();
    // False places the image 6 from the left and centres it vertically: a picture 16 high would
    // start at (28 - 16) / 2 = 6.
    cell.setupConstraints(false);
    EXPECT_EQ(cell.lifespanView()->geometry(), QRect(QPoint(6, (28 - own.height()) / 2), own));
    // Called again on the same cell without a resize, so the new placement must replace the old
    // one and take effect at once.
    cell.setupConstraints(true);
    EXPECT_EQ(cell.lifespanView()->geometry().size(), own);
    EXPECT_EQ(cell.lifespanView()->geometry().center().x(), QRect(0, 0, 120, 28).center().x());
}

TEST_F(TableCells, AButtonCellKeepsItsButtonCentredAtAnyWidth)
{
    QuivenTableCellButtonView cell(QSize(18, 18));
    cell.show();
    for (int width : {18, 40, 120, 301}) {
        cell.resize(width, 28);
        const QRect content = cell.contentView()->geometry();
        // The content is inset by 3 on both sides and centred in height, (28 - 18) / 2 = 5. At
        // width 18 it is just 12 wide, narrower than the button, which must keep its 18 and stay
        // centred all the same.
        EXPECT_EQ(content, QRect(3, 5, std::max(0, width - 6), 18)) << width;
        // The button's geometry is relative to the content view; it is moved into the cell's
        // coordinates to be compared with the cell's centre.
        const QRect button = cell.button()->geometry().translated(content.topLeft());
        EXPECT_EQ(button.size(), QSize(18, 18)) << width;
        // One pixel of tolerance, because an odd remainder cannot be halved: 301 - 18 leaves 283.
        EXPECT_LE(std::abs(button.center().x() - cell.rect().center().x()), 1) << width;
        EXPECT_EQ(button.center().y(), cell.rect().center().y()) << width;
    }
    int runs = 0;
    cell.setAction([&] { ++runs; });
    // Hiding applies to the button alone; the cell itself stays visible in its row.
    cell.setHidden(true);
    EXPECT_TRUE(cell.button()->isHidden());
    EXPECT_FALSE(cell.isHidden());
    cell.setHidden(false);
    // The action set before hiding is still in place afterwards and runs once per click.
    cell.button()->click();
    EXPECT_EQ(runs, 1);
}

TEST_F(TableCells, AHostingCellHoldsOneContentAtATime)
{
    QuivenTableCellHostingView cell;
    cell.resize(160, 28);
    QPointer<QWidget> first = new QLabel(QStringLiteral("first"));
    // The cell takes ownership. No event loop runs before the check below, so the first label must
    // be deleted within the next setContent(), not later.
    cell.setContent(std::unique_ptr<QWidget>(first.data()));
    auto second = std::make_unique<QLabel>(QStringLiteral("second"));
    // The plain pointer is taken before the move, which leaves second empty.
    QLabel* shown = second.get();
    cell.setContent(std::move(second));
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(cell.content(), shown);
    EXPECT_EQ(cell.findChildren<QLabel*>().size(), 1);
}

TEST_F(TableCells, TextAndSizeCells)
{
    QuivenTableCellView text;
    // The first argument is the text and the second the placeholder; an empty text must stay empty
    // and not be filled with the placeholder.
    text.configure(QString(), QStringLiteral("No name"));
    ASSERT_TRUE(text.textField());
    EXPECT_EQ(text.textField()->text(), QString());
    EXPECT_EQ(text.textField()->placeholderText(), QStringLiteral("No name"));
    EXPECT_EQ(text.textField()->font().pointSizeF(), 14);
    EXPECT_FALSE(text.textField()->hasFrame());
    text.resize(200, 28);
    text.show();
    EXPECT_EQ(text.textField()->geometry().left(), 3);
    // QRect::right() is the last pixel inside, hence the extra 1: the field covers 3 to 196, an
    // inset of 3 on either side.
    EXPECT_EQ(text.textField()->geometry().right(), 200 - 3 - 1);

    SizeTableCell size;
    // Byte counts read as everywhere else in the views: decimal units, no trailing zeros.
    size.setByteCount(0);
    EXPECT_EQ(size.textField()->text(), QStringLiteral("Zero KB"));
    EXPECT_FALSE(size.textField()->isEditable());
    // Within the loop, text is the expected string and hides the cell of that name. As an example,
    // 1'920'000'000'000 / 10^12 reads "1.92 TB".
    for (const auto& [count, text] : {std::pair<int64_t, const char*>{1'000'000'000, "1 GB"}, {8'000'000'000, "8 GB"},
                                      {1'200'000'000'000, "1.2 TB"}, {1'920'000'000'000, "1.92 TB"}}) {
        size.setByteCount(count);
        EXPECT_EQ(size.textField()->text(), QString::fromLatin1(text)) << count;
    }
}

TEST_F(TableCells, AColourPicksGoToTheCellThatOpenedThePanelLast)
{
    // One panel serves all the cells. It is declared before them and so is destroyed after them.
    RecordingPanel panel;
    ColorTableCell first(&panel), second(&panel);
    first.setColor(Qt::red);
    EXPECT_EQ(first.colorWell()->color(), QColor(Qt::red));
    EXPECT_FALSE(first.colorWell()->isEnabled());
    // Set on the well and not through the cell: the panel later shows green, so the cell passes on
    // the colour its well has at the click.
    second.colorWell()->setColor(Qt::green);

    first.colorWellClicked(first.colorWell());
    EXPECT_EQ(panel.color(), QColor(Qt::red));
    EXPECT_EQ(panel.frontedBy, first.colorWell());
    // The second cell now replaces the first as the receiver of picks; the first keeps its red.
    second.colorWellClicked(second.colorWell());
    EXPECT_EQ(panel.color(), QColor(Qt::green));

    panel.pick(Qt::blue);
    EXPECT_EQ(second.colorWell()->color(), QColor(Qt::blue));
    EXPECT_EQ(first.colorWell()->color(), QColor(Qt::red));

    auto gone = std::make_unique<ColorTableCell>(&panel);
    // A null sender is accepted and still makes this cell the panel's receiver, which is what the
    // next step needs.
    gone->colorWellClicked(nullptr);
    // The receiver is destroyed while the panel lives on. The next pick must neither reach the
    // deleted cell nor fall back to the second, which opened the panel earlier.
    gone.reset();
    panel.pick(Qt::yellow);  // nobody is told
    EXPECT_EQ(second.colorWell()->color(), QColor(Qt::blue));
}

TEST_F(TableCells, AReusedTwoTextCellGetsBothTextsReadOnly)
{
    std::vector<TableCellView*> made;
    QString top = QStringLiteral("Archive"), bottom = QStringLiteral("APFS");
    // The lambda holds top and bottom by reference, so changing them before a reload changes what
    // the factory is asked for.
    FactoryTable t([&](ViewBasedTableView& table, int) {
        auto* cell = QuivenTableView::makeTwoTextFieldCell(table, QStringLiteral("two"), top, bottom);
        made.push_back(cell);
        return cell;
    });
    t.table.reloadData();
    ASSERT_EQ(made.size(), 1u);
    auto* cell = dynamic_cast<QuivenTableCellTwoTextFieldView*>(made[0]);
    ASSERT_TRUE(cell);
    // Made editable on purpose: the factory must set a reused cell back to read-only, not just a
    // new one.
    cell->topTextField()->setEditable(true);
    top = QStringLiteral("Scratch");
    bottom = QStringLiteral("ExFAT");
    t.table.reloadData();
    ASSERT_EQ(made.size(), 2u);
    // The same pointer twice shows that the second reload found the first cell under its
    // identifier.
    EXPECT_EQ(made[1], made[0]);
    EXPECT_EQ(cell->topTextField()->text(), QStringLiteral("Scratch"));
    EXPECT_EQ(cell->botTextField()->text(), QStringLiteral("ExFAT"));
    EXPECT_FALSE(cell->topTextField()->isEditable());
    EXPECT_FALSE(cell->botTextField()->isEditable());
    EXPECT_EQ(cell->identifier(), QStringLiteral("two"));
}

TEST_F(TableCells, AnotherClassUnderTheIdentifierIsNotReused)
{
    bool twoText = false;
    std::vector<TableCellView*> made;
    FactoryTable t([&](ViewBasedTableView& table, int) {
        // The cast gives both branches of the conditional the same pointer type.
        TableCellView* cell = twoText ? static_cast<TableCellView*>(QuivenTableView::makeTwoTextFieldCell(table, QStringLiteral("id"), {}, {}))
                                      : QuivenTableView::makeTextCell(table, QStringLiteral("id"), QStringLiteral("Name"), {});
        made.push_back(cell);
        return cell;
    });
    t.table.reloadData();
    QPointer<TableCellView> text = made.back();
    EXPECT_TRUE(dynamic_cast<QuivenTableCellView*>(text.data()));
    EXPECT_FALSE(made.back()->textField()->isEditable());
    twoText = true;
    t.table.reloadData();
    // If the old cell was deleted, the QPointer is null, so a new cell placed at the same address
    // is not taken for a reused one.
    EXPECT_NE(made.back(), text.data());
    EXPECT_TRUE(dynamic_cast<QuivenTableCellTwoTextFieldView*>(made.back()));

    // A text cell takes a reused cell of any kind, as it is when it has no standard text field.
    twoText = false;
    t.table.reloadData();
    // The third request is for a text cell but gets the second one's two-text cell, found under
    // the shared identifier. The reverse, a two-text request finding a text cell, made a new cell
    // above.
    EXPECT_EQ(made.back(), made[made.size() - 2]);
}

TEST_F(TableCells, ButtonCellsAreAlwaysNew)
{
    int shares = 0;
    std::vector<QuivenTableCellButtonView*> made;
    FactoryTable t([&](ViewBasedTableView& table, int) {
        made.push_back(QuivenTableView::makeImageButtonCell(table, QStringLiteral("share"), QStringLiteral("share"),
                                                            QuivenColor::Case::Olive, 18, 18, [&] { ++shares; }));
        return made.back();
    });
    t.table.reloadData();
    // Both reloads ask under the same identifier, and still the second gets a new cell. From here
    // on the test works through made[1]; made[0] serves just for its address.
    t.table.reloadData();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NE(made[0], made[1]);
    EXPECT_EQ(made[1]->button()->size(), QSize(18, 18));
    EXPECT_EQ(made[1]->button()->imagePosition(), QuivenButton::ImagePosition::imageOnly);
    ASSERT_TRUE(made[1]->button()->image());
    EXPECT_EQ(made[1]->button()->image()->name(), QStringLiteral("share"));
    made[1]->button()->click();
    EXPECT_EQ(shares, 1);

    // Made outside viewFor(), so no row takes the cell and the test has to own it. The owner is
    // declared after the table and deletes the cell first.
    auto* symbol = QuivenTableView::makeSymbolButtonCell(t.table, QStringLiteral("s"), QStringLiteral("externaldrive"),
                                                        kit::SymbolConfiguration{12}, QuivenColor::Case::Peru, 20, 16, [] {});
    std::unique_ptr<QWidget> owned(symbol);
    EXPECT_EQ(symbol->button()->size(), QSize(20, 16));
    ASSERT_TRUE(symbol->button()->image());
    // The symbol's size comes from its configuration of 12 and not from the button's 20 by 16.
    EXPECT_EQ(symbol->button()->image()->size(), QSizeF(12, 12));
    EXPECT_EQ(symbol->button()->contentTintColor(), QuivenColor(QuivenColor::Case::Peru).qColor());
}

TEST_F(TableCells, ACellWhoseTextFieldIsGoneAnswersNone)
{
    // A reused cell whose field was deleted (replaced by a factory, or its row torn down) must
    // not hand the table a field that no longer exists.
    TableCellView cell;
    auto* field = new TableCellTextField(&cell);
    cell.setTextField(field);
    EXPECT_EQ(cell.textField(), field);
    // Deleted behind the cell's back, with no call to setTextField(): the cell has to notice by
    // itself and answer null.
    delete field;
    EXPECT_EQ(cell.textField(), nullptr);
    // A field that lives on elsewhere stays the cell's.
    TableCellTextField other;
    // This field is not a child of the cell, so the cell may not require that. Declared after the
    // cell, it is also destroyed before it.
    cell.setTextField(&other);
    EXPECT_EQ(cell.textField(), &other);
}
