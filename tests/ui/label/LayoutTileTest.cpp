// The layout tile through the widget: its sizes in both styles, the stretched picture, the
// caption, and the outline that follows the pointer (through the shared animator, its durations
// set to 0) and stays on a selected tile. Pictures of both styles plain, hovered and selected go
// to the build's ui-shots/label/; their label picture is drawn by the renderer itself.
#include "renderer_fixture.h"
#include "support/ProcessEventsUntil.h"
#include "support/TestEnv.h"
#include "ui/kit/Animator.h"
#include "ui/kit/DarkPalette.h"
#include "ui/kit/KitApplication.h"
#include "ui/kit/PlatformColor.h"
#include "ui/label/EPDLayoutView.h"
#include "support/LayoutFaults.h"

#include <QtCore/QParallelAnimationGroup>
#include <QtCore/QPropertyAnimation>
#include <QtGui/QCursor>
#include <QtGui/QEnterEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <filesystem>

using namespace quiven;

namespace {

// The busy grid of a layout as the renderer draws it.
QImage renderedLabel()
{
    // The panel is 240 by 146, the same size as the quadrant pictures in most tests below.
    epd* ed = epd_create(0, nullptr, &epd_null_ops, nullptr, 240, 146);
    // An ASSERT can't be used here because it returns without a value and this function returns an
    // image.
    EXPECT_NE(ed, nullptr);
    labeltest::loadCommittedFonts(ed);
    epd_set_prop_string(ed, "qvn.model", "Tessuk");
    epd_set_prop_string(ed, "qvn.sn", "QV0123456789");
    epd_set_prop_int(ed, "qvn.pct", 62);
    // The placeholders in the grid name the properties set above and fonts such as font.title. The
    // text counts as loaded when the result is 0, and grid number 2 must match the one shown
    // below.
    EXPECT_EQ(labeltest::loadGridText(
                  ed, 2,
                  "{'title':{'kind':'wText','text':'${qvn.model}','font':'${font.title}','top':8,'left':8},"
                  "'sn':{'kind':'wText','text':'SN ${qvn.sn}','font':'${font.small}','top':50,'left':8},"
                  "'q':{'kind':'wCode','text':'https://quiven.example/d/QV0123456789','scale':2,'top':70,'left':170},"
                  "'bar':{'kind':'wHBar','value':'${qvn.pct}','top':110,'left':8,'width':150,'height':14}}"),
              0);
    epd_show_only_grid(ed, 2);
    epd_start(ed);
    // The picture is copied into a string here, so the image made from it doesn't depend on the
    // renderer, which is destroyed before the decoding.
    const std::string pgm = labeltest::pgmOf(ed->ed_dst_pm);
    ed->ed_mode |= EPD_MODE_STOPPED;
    epd_destroy(ed);
    QImage image = QImage::fromData(QByteArray::fromStdString(pgm), "PGM");
    // QImage reports data it can't read as a null image, not as an error.
    EXPECT_FALSE(image.isNull());
    return image;
}

// Four quadrants of four colours, to see where each lands after stretching.
QImage quadrants(int width, int height)
{
    // A new QImage starts with undefined pixels, so the four rectangles have to cover it
    // completely.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, width / 2, height / 2, Qt::red);
    // The right and lower parts take the remainder, not another half, so odd sizes leave no gap: a
    // width of 5 splits into 2 and 3.
    p.fillRect(width / 2, 0, width - width / 2, height / 2, Qt::green);
    p.fillRect(0, height / 2, width / 2, height - height / 2, Qt::blue);
    p.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, Qt::yellow);
    return image;
}

class LayoutTile : public test::KitTest {
protected:
    // The animator is shared by the whole process, so this setting reaches every fade until
    // TearDown puts 0.2 back.
    void SetUp() override { animator.setDefaultDuration(0); }
    void TearDown() override
    {
        // Running fades are ended first, so none is carried over into the next test.
        finishAnimations();
        animator.setDefaultDuration(0.2);
    }

    void finishAnimations()
    {
        // Just the animator's direct children are searched, since a group is finished as a whole
        // through its own time.
        for (auto* group : animator.findChildren<QParallelAnimationGroup*>(Qt::FindDirectChildrenOnly))
            if (group->state() == QAbstractAnimation::Running)
                group->setCurrentTime(group->totalDuration());
        // Objects that were given deleteLater are destroyed now. A null receiver means all
        // objects, and without this call they would wait for an event loop to take them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void enter(QWidget* tile)
    {
        // Only the tile is told of the pointer; the real cursor stays where it is. sendEvent
        // delivers at once, so the hover state can be checked on the next line.
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(tile, &event);
    }
    static void leave(QWidget* tile)
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(tile, &event);
    }
    static double outlineAlpha(const EPDLayoutView& tile) { return Animator::alphaValue(tile.outline()); }
    // Waits for the fade to end at the value.
    static bool settlesAt(const EPDLayoutView& tile, double alpha)
    {
        // The comparison is exact, which works because the tests wait only for 0 and 1, the end
        // values of a fade, and never for one in between.
        return test::processEventsUntil([&] { return outlineAlpha(tile) == alpha; });
    }
    // Shown away from the pointer, so that only the test's own events move it in and out.
    static void show(QWidget& w)
    {
        // The cursor is moved off before the window appears, since a window that opens under it
        // would get an enter event of its own.
        QCursor::setPos(QPoint(5000, 5000));
        w.move(40, 40);
        w.show();
        // Takes the size the layout asks for. The events that follow let the layout settle, so the
        // tests can measure geometry as soon as this returns.
        w.adjustSize();
        QCoreApplication::processEvents();
    }

    Animator& animator = Animator::shared();
};

}  // namespace

TEST_F(LayoutTile, AStandardTileIsAlways138Wide)
{
    for (const char* name : {"A", "Classic", "Small set"}) {
        EPDLayoutView tile(quadrants(240, 146), name, false);
        EXPECT_EQ(tile.style(), EPDLayoutView::Style::standard);  // the default
        show(tile);
        // 138 is an inset of 4 on both sides around 130 of content.
        EXPECT_EQ(tile.width(), 138) << name;
        // Scaled in proportion, a picture of 240 by 146 would be 36.5 high at a width of 60; the
        // tile fixes the height at 36.
        EXPECT_EQ(tile.picture()->size(), QSize(60, 36)) << name;
        EXPECT_EQ(tile.picture()->mapTo(&tile, QPoint(0, 0)).x(), 4) << name;  // the inset
        EXPECT_EQ(tile.nameLabel()->mapTo(&tile, QPoint(0, 0)).x(), 4 + 60 + 4) << name;
        EXPECT_EQ(tile.nameLabel()->text(), name);
        EXPECT_EQ(tile.nameLabel()->font().pointSizeF(), 15);
        EXPECT_EQ(tile.captionLabel(), nullptr);
    }
}

TEST_F(LayoutTile, AWordTooLongBesideThePictureGetsASmallerFaceInsteadOfBeingCut)
{
    // One name is a single long word, the other has several words, of which the longest decides
    // the face.
    for (const char* name : {"Capacity", "Weekend expedition with a long name"}) {
        EPDLayoutView tile(quadrants(240, 146), name, false);
        show(tile);
        EXPECT_EQ(tile.width(), 138) << name;
        EXPECT_EQ(tile.picture()->size(), QSize(60, 36)) << name;
        EXPECT_EQ(tile.nameLabel()->mapTo(&tile, QPoint(0, 0)).x(), 4 + 60 + 4) << name;
        EXPECT_EQ(tile.nameLabel()->text(), name);
        const QFont face = tile.nameLabel()->font();
        EXPECT_LT(face.pointSizeF(), 15) << name;
        // Single words are measured, not the whole name. A word has what the picture and the gap
        // leave of the content, 130 - 60 - 4 = 66 pixels.
        for (const QString& word : QString(name).split(' '))
            EXPECT_LE(QFontMetrics(face).horizontalAdvance(word), 130 - 60 - 4) << name;
    }
}

TEST_F(LayoutTile, AFeaturedTileGrowsWithItsCaption)
{
    EPDLayoutView small(quadrants(240, 146), "A", false, EPDLayoutView::Style::featured);
    show(small);
    // With a short name the featured tile keeps the width of a standard one, so 138 is its
    // minimum.
    EXPECT_EQ(small.width(), 138);
    EXPECT_EQ(small.picture()->size(), QSize(130, 75));
    // An ASSERT, because a tile without a caption returns null here and the next lines dereference
    // it.
    ASSERT_NE(small.captionLabel(), nullptr);
    // No translation of "EPD_LABEL_TITLE": the English default.
    EXPECT_EQ(small.captionLabel()->text(), "Label");
    EXPECT_EQ(small.captionLabel()->font().pointSizeF(), 13);
    EXPECT_EQ(small.nameLabel()->font().pointSizeF(), 15);
    // The name sits below the picture: inset 4, picture 75 and a gap of 6 put its top at 85.
    EXPECT_EQ(small.nameLabel()->geometry().top(), 4 + 75 + 6);
    // QRect::right() is left + width - 1, so the 1 gives the true edge and the 2 is the gap
    // between name and caption.
    EXPECT_EQ(small.captionLabel()->geometry().left(), small.nameLabel()->geometry().right() + 1 + 2);

    EPDLayoutView wide(quadrants(240, 146), "Weekend expedition", false, EPDLayoutView::Style::featured);
    show(wide);
    // The longer name and its caption need more than the 130 of content, so the tile widens while
    // the picture keeps its size.
    EXPECT_GT(wide.width(), 138);
    EXPECT_EQ(wide.picture()->size(), QSize(130, 75));
    // The caption has to end at least the inset of 4 before the tile's right edge.
    EXPECT_GE(wide.width(), wide.captionLabel()->geometry().right() + 1 + 4);
}

TEST_F(LayoutTile, ThePictureIsStretchedNeverCroppedOrLetterboxed)
{
    // The sources are far wider (7.5 to 1) and far taller (1 to 10) than the frames. Cropping
    // would push some quadrants out of view and letterboxing would leave background in the
    // corners.
    const struct {
        QSize image;
        EPDLayoutView::Style style;
        QSize shown;
    } cases[] = {
        {{300, 40}, EPDLayoutView::Style::standard, {60, 36}},
        {{20, 200}, EPDLayoutView::Style::standard, {60, 36}},
        {{300, 40}, EPDLayoutView::Style::featured, {130, 75}},
        {{20, 200}, EPDLayoutView::Style::featured, {130, 75}},
    };
    for (const auto& c : cases) {
        EPDLayoutView tile(quadrants(c.image.width(), c.image.height()), "Classic", false, c.style);
        show(tile);
        const QImage shown = tile.picture()->grab().toImage();
        // The samples below are taken at positions computed from this size, so a different size
        // ends the test here.
        ASSERT_EQ(shown.size(), c.shown);
        const int w = c.shown.width(), h = c.shown.height();
        // Sampled one pixel in from the corners. A quadrant that moved or went missing shows up as
        // a wrong colour at its corner.
        EXPECT_EQ(shown.pixelColor(1, 1), QColor(Qt::red)) << c.image.width();
        EXPECT_EQ(shown.pixelColor(w - 2, 1), QColor(Qt::green)) << c.image.width();
        EXPECT_EQ(shown.pixelColor(1, h - 2), QColor(Qt::blue)) << c.image.width();
        EXPECT_EQ(shown.pixelColor(w - 2, h - 2), QColor(Qt::yellow)) << c.image.width();
    }
}

TEST_F(LayoutTile, TheOutlineFollowsThePointer)
{
    EPDLayoutView tile(quadrants(240, 146), "Classic", false);
    show(tile);
    EXPECT_FALSE(tile.isHovered());
    EXPECT_EQ(outlineAlpha(tile), 0);  // no border at all
    // The outline lies over the whole tile instead of around it, which is why its appearance can't
    // change the tile's width.
    EXPECT_EQ(tile.outline()->geometry(), tile.rect());

    enter(&tile);
    EXPECT_TRUE(tile.isHovered());
    // The fade asks the animator's own duration and the ease-in-ease-out curve.
    const auto groups = animator.findChildren<QParallelAnimationGroup*>(Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(groups.isEmpty());
    // SetUp set the animator's default to 0, so a fade that brought a duration of its own would
    // give another total here.
    EXPECT_EQ(groups.back()->totalDuration(), 0);
    const auto fades = groups.back()->findChildren<QPropertyAnimation*>();
    // The newest group must animate one property and nothing else.
    ASSERT_EQ(fades.size(), 1);
    EXPECT_EQ(fades.front()->easingCurve(), easingCurve(MediaTimingFunction::easeInEaseOut));
    EXPECT_TRUE(settlesAt(tile, 1));
    EXPECT_EQ(tile.width(), 138);  // the outline takes no room

    leave(&tile);
    EXPECT_FALSE(tile.isHovered());
    EXPECT_TRUE(settlesAt(tile, 0));
}

TEST_F(LayoutTile, ASelectedTileKeepsItsOutline)
{
    EPDLayoutView tile(quadrants(240, 146), "Classic", true, EPDLayoutView::Style::featured);
    show(tile);
    // A selected tile has its full outline as soon as it is shown, before any pointer event.
    EXPECT_EQ(outlineAlpha(tile), 1);
    enter(&tile);
    EXPECT_TRUE(settlesAt(tile, 1));
    leave(&tile);
    // Runs any fade started by the leave to its end. Without this the next check could pass at its
    // first look, while the alpha is still 1 and a wrong fade to 0 has only begun.
    finishAnimations();
    EXPECT_TRUE(settlesAt(tile, 1));
    // Hover and selection are separate states: the pointer is gone although the outline stays.
    EXPECT_FALSE(tile.isHovered());
}

TEST_F(LayoutTile, Pictures)
{
    // The folder comes from the environment, and creating it is no error when it already exists.
    const std::filesystem::path dir = std::filesystem::path(test::requiredEnv("QUIVEN_UI_SHOTS")) / "label";
    std::filesystem::create_directories(dir);
    // Rendered once and used for all six pictures, two styles by three states.
    const QImage label = renderedLabel();
    const QColor purple = kit::accentPurple();
    for (auto style : {EPDLayoutView::Style::standard, EPDLayoutView::Style::featured}) {
        const std::string styleName = style == EPDLayoutView::Style::standard ? "standard" : "featured";
        for (const std::string state : {"plain", "hovered", "selected"}) {
            // On the window's own background, with room around it to see the outline's edge.
            QWidget host;
            host.setAutoFillBackground(true);
            auto* layout = new QHBoxLayout(&host);
            layout->setContentsMargins(12, 12, 12, 12);
            // The host is the parent and deletes the tile at the end of the round.
            auto* tile = new EPDLayoutView(label, style == EPDLayoutView::Style::standard ? "Classic" : "Device",
                                           state == "selected", style, &host);
            layout->addWidget(tile);
            show(host);
            if (state == "hovered") {
                enter(tile);
                // Waits for the full outline, since a half-done fade would give a mixed colour at
                // the pixel sampled below.
                ASSERT_TRUE(settlesAt(*tile, 1));
            }
            // The plain state has no suffix, as in layout-tile-standard.png against
            // layout-tile-featured-hovered.png.
            const std::string name = "layout-tile-" + styleName + (state == "plain" ? "" : "-" + state) + ".png";
            quiven::test::checkLayout(host, name);
            const QImage picture = host.grab().toImage();
            ASSERT_TRUE(picture.save(QString::fromStdString((dir / name).string()))) << name;

            // The outline's top edge, just inside the tile: purple when shown, the background when not.
            const QPoint edge = tile->geometry().topLeft() + QPoint(tile->width() / 2, 0);
            // The tile's geometry is in the host's coordinates and the picture is of the host, so
            // the point fits as it is. For a standard tile with the margins of 12 it is (12 + 69,
            // 12), that is (81, 12).
            const QColor seen = picture.pixelColor(edge);
            if (state == "plain")
                EXPECT_EQ(seen, host.palette().color(QPalette::Window)) << name;
            else
                EXPECT_EQ(seen.rgb(), purple.rgb()) << name;
        }
    }
}
