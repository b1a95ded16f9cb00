// The colour circle, the sub-heading row and the background view, measured and read back in
// pixels.
#include "KitApplication.h"
#include "ui/kit/DeviceColorCircleView.h"
#include "ui/kit/QuivenBackgroundView.h"
#include "ui/kit/SubHeadingRowView.h"
#include "ui/kit/core/DeviceIconName.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace quiven;

namespace {

// Each view is either laid out and its geometry read, or painted into an image and checked at
// single pixels. Images from drawn() start out transparent, so an alpha of 0 there means that the
// view painted nothing at that point.
class SmallViews : public test::KitTest {};

// Compares the three colour channels separately and ignores alpha. The tolerance is wide because a
// gradient pixel close to one end already holds some of the other colour.
bool near(QColor a, QColor b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The view's own drawing, without the window background a top-level widget gets.
QImage drawn(QWidget& view)
{
    QImage picture(view.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so the alpha checks would read leftovers without this
    // fill.
    picture.fill(Qt::transparent);
    view.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}

// Paints a solid square that reaches past its own frame on every side.
class Overflowing : public QWidget {
public:
    // The maximum size keeps the content smaller than the view around it, which leaves room to see
    // paint that escapes.
    Overflowing() { setMaximumSize(100, 60); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // With the painter's own clipping off, the fill goes 50 pixels past each edge: 200 x 160
        // for a widget of 100 x 60.
        p.setClipping(false);
        p.fillRect(QRect(-50, -50, width() + 100, height() + 100), Qt::magenta);
    }
};

}  // namespace

TEST_F(SmallViews, ColourCircleRunsFromTheLastColourAtTheTopToTheFirstAtTheBottom)
{
    DeviceColorCircleView circle({Qt::red, Qt::blue});
    EXPECT_EQ(circle.sizeHint(), QSize(16, 16));
    // The colours come back in reverse of the order given, because the gradient is listed from top
    // to bottom.
    EXPECT_EQ(circle.gradientColors(), (std::vector<QColor>{Qt::blue, Qt::red}));
    circle.resize(16, 16);
    const QImage picture = drawn(circle);
    EXPECT_TRUE(near(picture.pixelColor(8, 2), Qt::blue)) << picture.pixelColor(8, 2).name().toStdString();
    EXPECT_TRUE(near(picture.pixelColor(8, 13), Qt::red)) << picture.pixelColor(8, 13).name().toStdString();
    // The corner of the square lies outside the circle and must stay unpainted.
    EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0);

    // A single colour must fill the circle evenly, so these pixels are compared exactly, without
    // near().
    DeviceColorCircleView plain({QColor(0, 160, 0)});
    plain.resize(16, 16);
    const QImage single = drawn(plain);
    for (int y : {3, 8, 12})
        EXPECT_EQ(single.pixelColor(8, y), QColor(0, 160, 0)) << y;
}

TEST_F(SmallViews, SubHeadingKeepsASmallIconAndItsTitleAtTheLeadingEdge)
{
    QWidget container;
    auto* column = new QVBoxLayout(&container);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new SubHeadingRowView(QString::fromLatin1(deviceIconName), QStringLiteral("Containers"));
    column->addWidget(row);
    container.resize(600, 40);
    container.show();
    EXPECT_EQ(row->width(), 600);
    EXPECT_EQ(row->iconView()->geometry().size(), QSize(13, 13));
    EXPECT_EQ(row->iconView()->x(), 0);
    // QRect::right() is the last column inside the rectangle. The 13 pixel icon at 0 ends at
    // column 12, so a title at 22 gives 22 - 12 - 1 = 9 pixels of gap.
    EXPECT_EQ(row->titleView()->x() - row->iconView()->geometry().right() - 1, 9);
    EXPECT_EQ(row->titleView()->text(), QStringLiteral("Containers"));
    ASSERT_FALSE(row->iconView()->pixmap().isNull());
    // The device independent size leaves out the pixel ratio, so the check holds on a high density
    // screen too.
    EXPECT_EQ(row->iconView()->pixmap().deviceIndependentSize(), QSizeF(13, 13));
    // The title must not be pushed to the middle or the far side of the 600 pixel row.
    EXPECT_LT(row->titleView()->geometry().right(), 300);
}

TEST_F(SmallViews, BackdropLiesAlongTheBottomAtMost785By229)
{
    struct Case {
        QSize container;
        QRect backdrop;
    };
    // At 1000 x 500 the backdrop is centred, (1000 - 785) / 2 = 107 in whole pixels, and starts at
    // 500 - 229 = 271. A container narrower than 785 or lower than 229 cuts it down to its own
    // width or height.
    const Case cases[] = {
        {{1000, 500}, {107, 271, 785, 229}},
        {{400, 300}, {0, 71, 400, 229}},
        {{400, 100}, {0, 0, 400, 100}},
    };
    for (const Case& c : cases) {
        QuivenBackgroundView view(new QWidget);
        view.resize(c.container);
        EXPECT_EQ(view.backdropRect(), c.backdrop) << c.container.width() << "x" << c.container.height();
    }

    QuivenBackgroundView view(new QWidget);
    view.resize(1000, 500);
    const QImage picture = drawn(view);
    EXPECT_EQ(picture.pixelColor(50, 450).alpha(), 0);  // beside the picture
    EXPECT_EQ(picture.pixelColor(500, 100).alpha(), 0);  // above it
    EXPECT_GT(picture.pixelColor(500, 450).alpha(), 0);
}

TEST_F(SmallViews, ContentIsCutOffAtItsFrame)
{
    auto* content = new Overflowing;
    QuivenBackgroundView view(content);
    view.resize(400, 300);
    view.show();
    // The content is centred at its maximum size: (400 - 100) / 2 = 150 and (300 - 60) / 2 = 120.
    EXPECT_EQ(content->geometry(), QRect(150, 120, 100, 60));
    const QImage picture = view.grab().toImage();
    EXPECT_EQ(picture.pixelColor(200, 150), QColor(Qt::magenta));
    // This point and the next two lie 10 pixels above, left of and below the content's frame. The
    // square reaches 50 pixels out, so they would be magenta if the view did not cut it off.
    EXPECT_NE(picture.pixelColor(200, 110), QColor(Qt::magenta));
    EXPECT_NE(picture.pixelColor(140, 150), QColor(Qt::magenta));
    EXPECT_NE(picture.pixelColor(200, 190), QColor(Qt::magenta));
}
