// The overlay's base: the layers of a widget, hover and selection, hit testing, how clicks travel
// through the tree, and the child list; on element widgets under a real grid widget.
#include "GridEditorFixture.h"

#include "ui/kit/PlatformColor.h"

using namespace gridtest;

namespace {

// Fixture that puts recording elements under the grid widget supplied by its base class. The
// elements of a test share the menus log, which shows which of them a click reached and in what
// order.
class WidgetOverlay : public GridEditorTest {
protected:
    // The element is built with its parent and the parent's provider, given its frame, and only
    // then added to the child list. The caller gets a shared pointer of its own, so a test can
    // hold a child longer than its parent.
    std::shared_ptr<RecordingElement> add(GridWidget& parent, const std::string& name, QRectF frame)
    {
        auto made = std::make_shared<RecordingElement>(name, parent, parent.widgetProvider(), &menus);
        made->setFrame(frame);
        parent.addChild(made);
        return made;
    }
    std::vector<std::string> menus;
};

}  // namespace

TEST_F(WidgetOverlay, ANewWidgetsLayersAndItsFrame)
{
    auto grid = root();
    auto e = add(*grid, "a", QRectF());
    EXPECT_FALSE(e->borderLayer()->isVisible());
    // The two layers are hidden in different ways: the outline by its visibility, the tint by an
    // opacity of 0.
    EXPECT_EQ(e->selectionLayer()->opacity(), 0);
    EXPECT_FALSE(e->isSelected());
    EXPECT_FALSE(e->isHovering());
    EXPECT_TRUE(e->visible());
    EXPECT_EQ(e->borderLayer()->borderColor(), kit::accentPurple());
    EXPECT_EQ(e->borderLayer()->borderWidth(), 2);
    EXPECT_EQ(e->borderLayer()->cornerRadius(), 2);
    EXPECT_EQ(e->selectionLayer()->backgroundColor(), QColor::fromRgbF(1, 1, 1, 0.4f));
    // A negative z value puts the tint below sibling layers at 0, so the layers of child widgets
    // are drawn over it.
    EXPECT_EQ(e->selectionLayer()->zValue(), -1);
    EXPECT_EQ(e->borderLayer()->name(), "BorderLayer");
    EXPECT_EQ(e->selectionLayer()->name(), "SelectionLayer");

    e->setFrame(QRectF(5, 6, 40, 10));
    EXPECT_EQ(e->frame(), QRectF(5, 6, 40, 10));
    // The outline lies outside the element by its width of 2 on each side: the origin moves to -2,
    // the size grows from 40 by 10 to 44 by 14. The frame is in the element's own coordinates.
    EXPECT_EQ(e->borderLayer()->frame(), QRectF(-2, -2, 44, 14));
    // The tint covers the element exactly; the offset of 5, 6 belongs to the element's layer and
    // does not appear here again.
    EXPECT_EQ(e->selectionLayer()->frame(), QRectF(0, 0, 40, 10));
    // In the grid's coordinates the layer sits at its frame.
    EXPECT_EQ(e->layer()->mapToItem(grid->layer(), QPointF(0, 0)), QPointF(5, 6));
}

TEST_F(WidgetOverlay, HoverOutlinesAnElementButNeverTheGrid)
{
    auto grid = root();
    auto e = add(*grid, "a", QRectF(5, 6, 40, 10));
    e->setIsHovering(true);
    EXPECT_TRUE(e->borderLayer()->isVisible());
    e->setIsHovering(false);
    EXPECT_FALSE(e->borderLayer()->isVisible());

    grid->setIsHovering(true);
    // The grid does store the flag; it is the outline that stays hidden, because the grid is not
    // hoverable.
    EXPECT_TRUE(grid->isHovering());
    EXPECT_FALSE(grid->borderLayer()->isVisible());
    EXPECT_FALSE(grid->isHoverable());
}

TEST_F(WidgetOverlay, TheTintShowsOnlyOnAVisibleElement)
{
    auto grid = root();
    auto shown = add(*grid, "shown", QRectF(5, 6, 40, 10));
    auto hidden = add(*grid, "hidden", QRectF(5, 6, 40, 10));
    // Hidden before it is selected. The order matters, since hiding an element that is already
    // selected clears its selection.
    hidden->setVisible(false);

    shown->setIsSelected(true);
    EXPECT_EQ(shown->selectionLayer()->opacity(), 1);
    hidden->setIsSelected(true);
    // State and drawing are separate: a hidden element accepts the selection, but its tint stays
    // at 0.
    EXPECT_TRUE(hidden->isSelected());
    EXPECT_EQ(hidden->selectionLayer()->opacity(), 0);
    grid->setIsSelected(true);
    EXPECT_FALSE(grid->isSelectable());
    EXPECT_EQ(grid->selectionLayer()->opacity(), 0);
    shown->setIsSelected(false);
    EXPECT_EQ(shown->selectionLayer()->opacity(), 0);
}

TEST_F(WidgetOverlay, HidingDeselectsAndShowingDoesNotReselect)
{
    auto grid = root();
    auto e = add(*grid, "a", QRectF(5, 6, 40, 10));
    e->setIsSelected(true);
    e->setVisible(false);
    // Hiding changes the selection flag itself, not just the tint drawn for it.
    EXPECT_FALSE(e->isSelected());
    EXPECT_EQ(e->selectionLayer()->opacity(), 0);
    EXPECT_FALSE(e->layer()->isVisible());
    EXPECT_FALSE(e->isSelectable());

    e->setVisible(true);
    EXPECT_TRUE(e->layer()->isVisible());
    // The earlier selection is not remembered; after being shown again the element has to be
    // selected anew.
    EXPECT_FALSE(e->isSelected());
    EXPECT_EQ(e->selectionLayer()->opacity(), 0);
}

TEST_F(WidgetOverlay, RightAndTopEdgesAreOutsideLeftAndBottomInside)
{
    auto grid = root();
    auto e = add(*grid, "a", QRectF(5, 6, 40, 10));
    // Points are in the element's own coordinates, so 0, 0 is its corner although the frame starts
    // at 5, 6. The range is half open: x from 0 up to but not including 40, y from 0 up to but not
    // including 10. With y running upwards, 20, 10 lies on the top edge and is outside.
    const struct {
        QPointF point;
        bool inside;
    } cases[] = {
        {{0, 0}, true},    {{0, 5}, true},      {{20, 0}, true},     {{39.9, 9.9}, true}, {{40, 5}, false},
        {{20, 10}, false}, {{40, 10}, false},   {{-0.1, 5}, false},  {{20, -0.1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(e->contains(c.point), c.inside) << c.point.x() << ", " << c.point.y();
    // An empty widget holds no point at all.
    auto empty = add(*grid, "empty", QRectF(5, 6, 0, 0));
    // With a width of 0 no x can be at least 0 and below 0, so even the corner is outside.
    EXPECT_FALSE(empty->contains(QPointF(0, 0)));
}

TEST_F(WidgetOverlay, AClickOverTwoOverlappingElementsSelectsBothInOrder)
{
    auto grid = root();
    auto first = add(*grid, "first", QRectF(10, 10, 50, 20));
    auto second = add(*grid, "second", QRectF(40, 20, 50, 20));
    auto apart = add(*grid, "apart", QRectF(150, 100, 20, 20));
    // The first element covers x 10 to 60 and y 10 to 30, the second x 40 to 90 and y 20 to 40.
    // The point 45, 25 lies in both, while the third element starts at x 150.
    grid->mouseDown(QPointF(45, 25));
    EXPECT_TRUE(first->isSelected());
    EXPECT_TRUE(second->isSelected());
    EXPECT_FALSE(apart->isSelected());
    // The click does not stop at the first hit; the elements receive it in the order they were
    // added.
    EXPECT_EQ(menus, (std::vector<std::string>{"first", "second"}));
    // The root takes the click on itself too, but never shows it.
    EXPECT_TRUE(grid->isSelected());
    EXPECT_EQ(grid->selectionLayer()->opacity(), 0);
}

TEST_F(WidgetOverlay, AChildAddedTwiceIsKeptOnce)
{
    auto grid = root();
    auto e = add(*grid, "a", QRectF(5, 6, 40, 10));
    // Adds the same pointer again; the list and the layer tree must both stay as they are.
    grid->addChild(e);
    ASSERT_EQ(grid->children().size(), 1u);
    // The sublayers: outline, tint (drawn beneath), then the child's layer.
    const auto sublayers = grid->layer()->childItems();
    ASSERT_EQ(sublayers.size(), 3);
    EXPECT_EQ(sublayers.count(e->layer()), 1);
    EXPECT_EQ(e->layer()->parentItem(), grid->layer());
    EXPECT_EQ(grid->selectionLayer()->zValue(), -1);
    EXPECT_EQ(grid->borderLayer()->parentItem(), grid->layer());
}

TEST_F(WidgetOverlay, TheRootIsItsOwnRootAndEveryChildsRoot)
{
    auto grid = root();
    auto e = add(*grid, "a", QRectF(5, 6, 40, 10));
    // rootWidget returns a reference, so identity is checked by comparing addresses.
    EXPECT_EQ(&grid->rootWidget(), grid.get());
    EXPECT_EQ(&e->rootWidget(), grid.get());
    EXPECT_EQ(e->parentWidget(), grid);
    EXPECT_EQ(e->widgetProvider(), grid->widgetProvider());
    EXPECT_EQ(e->epdLayoutService(), service);
}

TEST_F(WidgetOverlay, AChildOutlivesItsParentWithItsLayer)
{
    std::shared_ptr<RecordingElement> kept;
    {
        // The grid lives only in this inner scope. A child that kept its parent alive would make
        // the checks below fail.
        auto grid = root();
        kept = add(*grid, "a", QRectF(5, 6, 40, 10));
    }
    // A Qt graphics item deletes its children along with itself, so the child's layer has to be
    // detached before the parent's goes, or kept would be left with a dangling layer.
    EXPECT_EQ(kept->layer()->parentItem(), nullptr);
    EXPECT_EQ(kept->parentWidget(), nullptr);
    // Without a parent the element becomes its own root, and the layout service can no longer be
    // reached from it.
    EXPECT_EQ(&kept->rootWidget(), kept.get());
    EXPECT_EQ(kept->epdLayoutService(), nullptr);
    kept->setIsHovering(true);  // no grid: a plain widget's outline still follows
    EXPECT_TRUE(kept->borderLayer()->isVisible());
}
