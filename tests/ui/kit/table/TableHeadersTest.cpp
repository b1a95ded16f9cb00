// The table headers: the header cell's insets, kerning and border lines, a header that takes no
// mouse input, and the transparent header's drawing.
#include "ui/kit/KitApplication.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/table/QuivenTableView.h"
#include "ui/kit/table/TableColumn.h"
#include "ui/kit/table/TableHeaderCell.h"
#include "ui/kit/table/TableHeaderView.h"
#include "ui/kit/table/TableViewDataSource.h"
#include "ui/kit/table/TransparentTableHeaderView.h"

#include <QtGui/QPainter>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace quiven;

namespace {

// Checks header cells by their calculated rectangles and by single pixels of a painted image, and
// whole header views by sending mouse events to a table or rendering its header. cell() builds a
// cell on black, drawn() paints it into an image, and inkColumns() reads that image back, so its
// brightness test relies on the black background that cell() sets. The last two tests build their
// own tables and do not use these helpers.
class TableHeaders : public test::KitTest {
protected:
    // The kern argument is a share of the point size, so 0.1 at 14 pt spaces the letters by 1.4
    // pt.
    static TableHeaderCell cell(Qt::Alignment alignment, bool smallLeading = false, double kern = 0, double pointSize = 12)
    {
        return TableHeaderCell(QStringLiteral("Name"), QuivenFont::regular(pointSize), TableParagraphStyle{alignment}, false, true,
                               QColor(Qt::black), smallLeading, kern);
    }

    // The cell drawn alone into a frame of 160 by 28 on a transparent image.
    static QImage drawn(const TableHeaderCell& c)
    {
        QImage image(160, 28, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds arbitrary pixels; clearing it first makes every painted value come
        // from the cell.
        image.fill(Qt::transparent);
        QPainter p(&image);
        c.draw(p, QRectF(0, 0, 160, 28), nullptr);
        return image;
    }

    // Leftmost and rightmost columns where the title's ink differs from the black background,
    // above the bottom line.
    static std::pair<int, int> inkColumns(const QImage& image)
    {
        // -1 stands for no ink found. Columns are walked from left to right, so left keeps the
        // first hit while right is overwritten up to the last one. Lightness of 20 and below
        // counts as background, which drops the faintest edges of smoothed glyphs.
        int left = -1, right = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height() - 1; ++y)
                if (image.pixelColor(x, y).lightness() > 20) {
                    if (left < 0)
                        left = x;
                    right = x;
                }
        return {left, right};
    }
};

// Gives the table real rows, so that a header click that selected something would show in
// selectedRowIndexes().
class ThreeRows : public TableViewDataSource {
public:
    int numberOfRows(ViewBasedTableView&) override { return 3; }
};

}  // namespace

TEST_F(TableHeaders, TitleInsets)
{
    // The frame starts away from the origin, so the insets must be added to its position. The
    // title is 16 high and centred: (28 - 16) / 2 = 6, hence y = 20 + 6 = 26.
    const QRectF frame(10, 20, 160, 28);
    // The leading inset moves the start and shortens the width: 10 + 4 = 14 and 160 - 4 = 156.
    EXPECT_EQ(cell(Qt::AlignLeft).titleRect(frame), QRectF(14, 26, 156, 16));
    EXPECT_EQ(cell(Qt::AlignLeft, true).titleRect(frame), QRectF(12, 26, 158, 16));
    // A right title gives up 24 at its trailing end, 160 - 24 = 136, while a centred one keeps the
    // full width.
    EXPECT_EQ(cell(Qt::AlignRight).titleRect(frame), QRectF(10, 26, 136, 16));
    EXPECT_EQ(cell(Qt::AlignHCenter).titleRect(frame), QRectF(10, 26, 160, 16));
    EXPECT_EQ(cell(Qt::AlignLeft).leadingInset(), 4);
    EXPECT_EQ(cell(Qt::AlignLeft, true).leadingInset(), 2);

    // The title's ink stays inside its rectangle, close to its leading or trailing edge.
    const auto [leftStart, leftEnd] = inkColumns(drawn(cell(Qt::AlignLeft)));
    // The first glyph may start up to two columns after the inset because of its side bearing.
    EXPECT_GE(leftStart, 4);
    EXPECT_LE(leftStart, 6);
    const auto [smallStart, smallEnd] = inkColumns(drawn(cell(Qt::AlignLeft, true)));
    // The same glyphs with an inset of 2 instead of 4 must move by exactly that difference.
    EXPECT_EQ(smallStart, leftStart - 2);
    const auto [rightStart, rightEnd] = inkColumns(drawn(cell(Qt::AlignRight)));
    // The title rectangle ends before column 136, so the last ink may lie in columns 133 to 135.
    EXPECT_LE(rightEnd, 160 - 24 - 1);
    EXPECT_GE(rightEnd, 160 - 24 - 3);
}

TEST_F(TableHeaders, KernIsAPartOfThePointSize)
{
    const TableHeaderCell kerned = cell(Qt::AlignLeft, false, 0.1, 14);
    ASSERT_TRUE(kerned.kerning());
    EXPECT_DOUBLE_EQ(*kerned.kerning(), 1.4);
    // 1.4 * 64 = 89.6 is no whole step, so the font can only come within one step of the wanted
    // spacing.
    EXPECT_NEAR(kerned.titleFont().letterSpacing(), 1.4, 1.0 / 64);  // the font keeps 1/64 steps
    EXPECT_EQ(kerned.titleFont().letterSpacingType(), QFont::AbsoluteSpacing);
    // Zero and a negative share both mean no kerning: the optional stays empty and the font keeps
    // its normal spacing.
    for (double none : {0.0, -0.5}) {
        const TableHeaderCell plain = cell(Qt::AlignLeft, false, none, 14);
        EXPECT_FALSE(plain.kerning());
        EXPECT_EQ(plain.titleFont().letterSpacing(), 0);
    }
}

TEST_F(TableHeaders, BorderLines)
{
    TableHeaderCell c(QStringLiteral(""), QuivenFont::regular(12), TableParagraphStyle{Qt::AlignRight}, false);
    EXPECT_TRUE(c.drawsBottomBorder);
    EXPECT_EQ(c.headerBackgroundColor, QuivenColor(QuivenColor::Case::Eerie).qColor());
    c.headerBackgroundColor = Qt::black;
    QImage image = drawn(c);
    // QColor::rgb() carries full alpha, so equality also demands that the line is painted opaque.
    const QRgb separator = kit::separatorColor().rgb();
    // Both ends and the middle of the last row, 27: the line runs over the whole width, with no
    // inset.
    for (int x : {0, 80, 159})
        EXPECT_EQ(image.pixel(x, 27), separator) << x;
    // The row above is still background, so the line is one pixel high.
    EXPECT_EQ(image.pixel(80, 26), QColor(Qt::black).rgb());
    // Column 135 is where the trailing line would stand; none is drawn until it is asked for.
    EXPECT_EQ(image.pixel(160 - 24 - 1, 14), QColor(Qt::black).rgb());

    // The trailing line is as high as the title rectangle and, for a right title, 24 pt in.
    c.drawsTrailingBorder = true;
    image = drawn(c);
    // The title rectangle covers rows 6 to 21, since 6 + 16 - 1 = 21. The line must reach both of
    // these rows, and rows 5 and 22 must stay background.
    EXPECT_EQ(image.pixel(160 - 24 - 1, 6), separator);
    EXPECT_EQ(image.pixel(160 - 24 - 1, 21), separator);
    EXPECT_EQ(image.pixel(160 - 24 - 1, 5), QColor(Qt::black).rgb());
    EXPECT_EQ(image.pixel(160 - 24 - 1, 22), QColor(Qt::black).rgb());
}

TEST_F(TableHeaders, TheHeaderNeverReordersResizesOrSorts)
{
    for (bool transparent : {false, true}) {
        SCOPED_TRACE(transparent);
        QuivenTableView table;
        ThreeRows rows;
        table.setDataSource(&rows);
        for (const char* id : {"a", "b", "c"}) {
            auto column = std::make_unique<TableColumn>(QString::fromLatin1(id));
            column->setHeaderCell(std::make_unique<TableHeaderCell>(QString::fromLatin1(id), QuivenFont::regular(12),
                                                                    TableParagraphStyle{}, true));
            table.addTableColumn(std::move(column));
        }
        auto* header = transparent ? new TransparentTableHeaderView : new TableHeaderView;
        header->setHeight(28);
        table.setHeaderView(header);
        // Three columns of 100 fit into a width of 400, so all the points used below are on
        // screen.
        table.resize(400, 200);
        table.show();
        table.reloadData();
        ASSERT_EQ(header->height(), 28);
        QWidget* area = header->viewport();
        const int border = header->sectionViewportPosition(1);  // between a and b
        // In a QHeaderView with these features on, a click sorts or selects, a double click on a
        // border fits the column, a drag from a border resizes it, and a drag from a to c moves
        // it. Each gesture is tried once.
        QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(50, 14));
        QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(150, 14));
        QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(border, 14));
        QTest::mousePress(area, Qt::LeftButton, {}, QPoint(border, 14));
        QTest::mouseMove(area, QPoint(border + 60, 14));
        QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(border + 60, 14));
        QTest::mousePress(area, Qt::LeftButton, {}, QPoint(50, 14));
        QTest::mouseMove(area, QPoint(250, 14));
        QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(250, 14));
        for (int i = 0; i < 3; ++i) {
            // Visual and logical index agree as long as no section has been moved.
            EXPECT_EQ(header->visualIndex(i), i);
            EXPECT_EQ(header->sectionSize(i), 100);
        }
        EXPECT_FALSE(table.isSortingEnabled());
        EXPECT_FALSE(header->isSortIndicatorShown());
        EXPECT_TRUE(table.selectedRowIndexes().empty());
    }
}

TEST_F(TableHeaders, ATransparentHeaderDrawsOnlyItsCells)
{
    // Alone, and over a table without columns: nothing but the clear fill.
    TransparentTableHeaderView alone;
    alone.resize(200, 28);
    QuivenTableView empty;
    auto* header = new TransparentTableHeaderView;
    header->setHeight(28);
    empty.setHeaderView(header);
    empty.resize(200, 100);
    empty.show();
    for (QWidget* view : {static_cast<QWidget*>(&alone), static_cast<QWidget*>(header)}) {
        EXPECT_FALSE(static_cast<TransparentTableHeaderView*>(view)->isOpaque());
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        // An empty view would give a null image, and the count below would be zero without proving
        // anything.
        ASSERT_FALSE(image.isNull());
        image.fill(Qt::transparent);
        // DrawWindowBackground is left out of the flags, so the window's background brush adds no
        // pixels to the count.
        view->render(&image, {}, {}, QWidget::DrawChildren);
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                painted += qAlpha(image.pixel(x, y)) != 0;
        EXPECT_EQ(painted, 0);
    }

    // With columns: each cell's own background and lines, nothing between or after them.
    auto column = std::make_unique<TableColumn>(QStringLiteral("a"));
    // The cell covers x from 0 to 79, so 40 lies in its middle and 120 past the last column.
    column->setWidth(80);
    column->setHeaderCell(std::make_unique<TableHeaderCell>(QString(), QuivenFont::regular(12), TableParagraphStyle{}, false, false,
                                                            QColor(Qt::red)));
    // The column is added while the header is already on screen and no reload follows, so the
    // header must take it up by itself.
    empty.addTableColumn(std::move(column));
    QImage image(header->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    header->render(&image, {}, {}, QWidget::DrawChildren);
    EXPECT_EQ(image.pixel(40, 10), QColor(Qt::red).rgb());
    EXPECT_EQ(qAlpha(image.pixel(120, 10)), 0);
}
