// The grid editor view over a real layout service: its reloads, the element edits it takes back
// into the grid, exports, the text change on every live view, the pointer through the view, and
// the pictures of every built-in layout's busy grid plain, hovered and selected.
#include "GridEditorFixture.h"

#include "labelengine/epd.h"
#include "support/UiShots.h"
#include "ui/kit/PlatformColor.h"
#include "ui/label/EPDGridContainerViewRepresentable.h"
#include "ui/label/WidgetLayer.h"

#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QGraphicsScene>

using namespace gridtest;

namespace {

// Two editable elements, the grid's own declarations and an element of a kind without widget.
constexpr const char* kEditable = R"({"decl":{"kind":"wDecl","row":{"top":60}},
  "box":{"kind":"wRect","value":3,"top":100,"left":0,"right":239,"bottom":145},
  "a":{"kind":"wText","text":"Alpha","top":8,"left":8},
  "b":{"kind":"wText","text":"Beta","top":"${row.top}","left":8}})";

class GridEditorView : public GridEditorTest {
protected:
    static void send(EPDGridContainerView& v, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton)
    {
        const Qt::MouseButton pressed = type == QEvent::MouseMove ? Qt::NoButton : button;
        QMouseEvent event(type, at, v.viewport()->mapToGlobal(at), pressed,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(pressed), Qt::NoModifier);
        QCoreApplication::sendEvent(v.viewport(), &event);
    }
    // The centre of an element as a point of the view's widget (y downward).
    static QPointF onScreen(const ElementWidget& e) { return QPointF(e.frame().center().x(), 146 - e.frame().center().y()); }
    static const EPDJSONValue::Dictionary& members(const EPDGrid& g) { return *g.widgets->dictionaryValue(); }
};

}  // namespace

TEST_F(GridEditorView, TheFirstLayoutPassRendersTheGridAndBuildsItsOverlay)
{
    auto g = grid(EPDGridID::busy, kEditable);
    auto& v = view(g);
    EXPECT_EQ(v.rootGridWidget(), nullptr);
    EXPECT_EQ(v.size(), QSize(240, 146));
    ASSERT_TRUE(settled(v));
    const auto& root = *v.rootGridWidget();
    EXPECT_EQ(root.frame(), QRectF(0, 0, 240, 146));
    EXPECT_EQ(root.gridID(), EPDGridID::busy);
    EXPECT_EQ(root.parentView(), &v);
    EXPECT_EQ(root.epdLayoutService(), service);
    EXPECT_EQ(root.layer()->contents().size(), QSize(240, 146));
    EXPECT_EQ(root.layer()->scene(), v.scene());
    // The declarations get a hidden widget, the rectangle none.
    ASSERT_EQ(root.children().size(), 3u);
    EXPECT_FALSE(element(root, "decl")->visible());
    EXPECT_EQ(element(root, "box"), nullptr);
    // The label's y axis runs downward, the view's upward: the second element sits lower.
    EXPECT_GT(element(root, "a")->frame().top(), element(root, "b")->frame().top());
    EXPECT_EQ(v.labelPoint(QPointF(10, 20)), QPointF(10, 126));
    EXPECT_EQ(EPDGridContainerView::instances(), std::vector<EPDGridContainerView*>{&v});
}

TEST_F(GridEditorView, ACommitKeepsTheDeclarationsAndOtherKindsAndReloadsOnce)
{
    auto g = grid(EPDGridID::busy, kEditable);
    const EPDJSONValue decl = members(*g).at("decl"), box = members(*g).at("box");
    auto& v = view(g);
    int changes = 0;
    v.onWidgetChanged = [&] { ++changes; };
    ASSERT_TRUE(settled(v));
    const auto before = v.rootGridWidget();
    ElementWidget* a = element(*before, "a");
    ASSERT_NE(a, nullptr);
    EPDJSONValue edited = a->epdElement();
    (*edited.dictionaryValue())["text"] = EPDJSONValue::string("Edited");
    a->setEpdElement(edited);
    a->commitChange();

    EXPECT_EQ(changes, 1);
    ASSERT_EQ(members(*g).size(), 4u);
    EXPECT_EQ(members(*g).at("a"), edited);
    EXPECT_EQ(*members(*g).at("b").dictionaryValue()->at("text").stringValue(), "Beta");
    EXPECT_EQ(members(*g).at("decl"), decl);
    EXPECT_EQ(members(*g).at("box"), box);
    ASSERT_TRUE(settled(v, 2));
    drainMain();
    drainMain();
    EXPECT_EQ(v.reloadCount(), 2);
    EXPECT_EQ(changes, 1);
    EXPECT_NE(v.rootGridWidget(), before);
    EXPECT_EQ(element(*v.rootGridWidget(), "a")->epdElement(), edited);
}

TEST_F(GridEditorView, AnExportHandsTheGridOverOnceWithoutAReload)
{
    auto g = grid(EPDGridID::lock, kEditable);
    std::vector<EPDJSONValue> exported;
    int changes = 0;
    EPDGridContainerViewRepresentable representable{service, g, [&](const EPDJSONValue& v) { exported.push_back(v); },
                                                    [&] { ++changes; }};
    std::unique_ptr<EPDGridContainerView> v(representable.makeView());
    EXPECT_EQ(v->geometry(), QRect(0, 0, 240, 146));
    ASSERT_TRUE(settled(*v));
    ElementWidget* b = element(*v->rootGridWidget(), "b");
    EPDJSONValue edited = b->epdElement();
    (*edited.dictionaryValue())["left"] = EPDJSONValue::number(20);
    b->setEpdElement(edited);

    representable.updateView(*v, true);
    ASSERT_EQ(exported.size(), 1u);
    const auto& out = *exported[0].dictionaryValue();
    EXPECT_EQ(out.size(), 4u);
    EXPECT_EQ(out.at("b"), edited);
    EXPECT_EQ(out.at("decl"), members(*g).at("decl"));
    EXPECT_EQ(out.at("box"), members(*g).at("box"));
    // The grid itself is not touched by an export.
    EXPECT_EQ(*members(*g).at("b").dictionaryValue()->at("left").numberValue(), 8);
    drainMain();
    EXPECT_EQ(v->reloadCount(), 1);
    EXPECT_EQ(changes, 0);

    // Without the flag the view takes the screen's grid again, which reloads.
    representable.updateView(*v, false);
    ASSERT_TRUE(settled(*v, 2));
    EXPECT_EQ(exported.size(), 1u);
}

TEST_F(GridEditorView, BeforeTheFirstReloadNothingIsExportedOrChanged)
{
    auto g = grid(EPDGridID::busy, kEditable);
    auto& v = view(g);
    int exports = 0, changes = 0;
    v.onExportWidgets = [&](const EPDJSONValue&) { ++exports; };
    v.onWidgetChanged = [&] { ++changes; };
    EXPECT_EQ(v.exportedWidgets(), std::nullopt);
    v.exportWidgets();
    v.setWidgetText("x", "a");
    v.redrawGrid();
    EXPECT_EQ(exports, 0);
    EXPECT_EQ(v.rootGridWidget(), nullptr);
    v.widgetDidChange();
    ASSERT_TRUE(g->widgets.has_value());
    EXPECT_EQ(*g->widgets, EPDJSONValue::null());
    EXPECT_EQ(changes, 1);
    // The reload then builds no element widget: the grid has none left.
    ASSERT_TRUE(settled(v));
    EXPECT_TRUE(v.rootGridWidget()->children().empty());
    // A missing callback is skipped.
    v.onExportWidgets = nullptr;
    v.exportWidgets();
}

TEST_F(GridEditorView, ATextOnEveryStateReachesEveryLiveViewWithoutTouchingTheGrids)
{
    std::vector<std::shared_ptr<EPDGrid>> grids;
    std::vector<EPDGridContainerView*> shown;
    int changes = 0;
    for (EPDGridID id : allEPDGridIDs()) {
        grids.push_back(grid(id, kEditable));
        shown.push_back(&view(grids.back()));
        shown.back()->onWidgetChanged = [&] { ++changes; };
    }
    {
        // A view already gone is no instance any more.
        auto gone = std::make_unique<EPDGridContainerView>(service, grids[0], QRect(0, 0, 240, 146));
    }
    EXPECT_EQ(EPDGridContainerView::instances(), shown);
    for (auto* v : shown)
        ASSERT_TRUE(settled(*v));
    std::vector<qint64> pictures;
    for (auto* v : shown)
        pictures.push_back(v->rootGridWidget()->layer()->contents().cacheKey());

    EPDGridContainerView::setWidgetText("Changed", "a", {allEPDGridIDs().begin(), allEPDGridIDs().end()});
    for (size_t i = 0; i < shown.size(); ++i) {
        const auto& root = *shown[i]->rootGridWidget();
        EXPECT_EQ(*element(root, "a")->epdElement().dictionaryValue()->at("text").stringValue(), "Changed");
        EXPECT_EQ(*element(root, "b")->epdElement().dictionaryValue()->at("text").stringValue(), "Beta");
        EXPECT_EQ(*members(*grids[i]).at("a").dictionaryValue()->at("text").stringValue(), "Alpha");
        EXPECT_NE(root.layer()->contents().cacheKey(), pictures[i]) << i;  // redrawn
        EXPECT_EQ(root.layer()->contents().size(), QSize(240, 146));
        pictures[i] = root.layer()->contents().cacheKey();
    }
    drainMain();
    EXPECT_EQ(changes, 0);
    for (auto* v : shown)
        EXPECT_EQ(v->reloadCount(), 1);

    // Only the states asked for.
    EPDGridContainerView::setWidgetText("Lost only", "a", {EPDGridID::lost});
    for (size_t i = 0; i < shown.size(); ++i) {
        const bool lost = grids[i]->gridID == EPDGridID::lost;
        EXPECT_EQ(*element(*shown[i]->rootGridWidget(), "a")->epdElement().dictionaryValue()->at("text").stringValue(),
                  lost ? "Lost only" : "Changed");
        EXPECT_EQ(shown[i]->rootGridWidget()->layer()->contents().cacheKey() != pictures[i], lost) << i;
    }
}

TEST_F(GridEditorView, AnElementWhoseJSONIsNoDictionaryKeepsIt)
{
    auto g = grid(EPDGridID::busy, kEditable);
    auto& v = view(g);
    ASSERT_TRUE(settled(v));
    ElementWidget* a = element(*v.rootGridWidget(), "a");
    a->setEpdElement(EPDJSONValue::string("not an element"));
    v.setWidgetText("x", "a");
    EXPECT_EQ(a->epdElement(), EPDJSONValue::string("not an element"));
    v.setWidgetText("y", "b");
    EXPECT_EQ(*element(*v.rootGridWidget(), "b")->epdElement().dictionaryValue()->at("text").stringValue(), "y");
    // The export carries it as it is.
    EXPECT_EQ(v.exportedWidgets()->dictionaryValue()->at("a"), EPDJSONValue::string("not an element"));
}

TEST_F(GridEditorView, ThePointerReachesTheOverlayAndLeavingKeepsTheLastOutline)
{
    auto g = grid(EPDGridID::busy, kEditable);
    auto& v = view(g);
    // Shown away from the pointer, so that only the test's own events move over it.
    QCursor::setPos(QPoint(5000, 5000));
    v.move(40, 40);
    v.show();
    ASSERT_TRUE(settled(v));
    ElementWidget* a = element(*v.rootGridWidget(), "a");
    ElementWidget* b = element(*v.rootGridWidget(), "b");
    send(v, QEvent::MouseMove, onScreen(*a));
    EXPECT_TRUE(a->isHovering());
    EXPECT_TRUE(a->borderLayer()->isVisible());
    EXPECT_FALSE(b->isHovering());

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(v.viewport(), &leave);
    QCoreApplication::processEvents();
    EXPECT_TRUE(a->isHovering());
    EXPECT_TRUE(a->borderLayer()->isVisible());
    // A drag is no movement to the overlay.
    {
        QMouseEvent drag(QEvent::MouseMove, onScreen(*b), v.viewport()->mapToGlobal(onScreen(*b)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(v.viewport(), &drag);
    }
    EXPECT_TRUE(a->isHovering());
    EXPECT_FALSE(b->isHovering());

    // A click selects what it lands on; only the left button clicks; a release changes nothing.
    send(v, QEvent::MouseButtonPress, onScreen(*b), Qt::RightButton);
    EXPECT_FALSE(b->isSelected());
    send(v, QEvent::MouseButtonPress, onScreen(*b));
    EXPECT_TRUE(b->isSelected());
    EXPECT_EQ(b->selectionLayer()->opacity(), 1);
    send(v, QEvent::MouseButtonRelease, onScreen(*b));
    EXPECT_TRUE(b->isSelected());
    // Outside every element: all deselected.
    send(v, QEvent::MouseButtonPress, QPointF(200, 140));
    EXPECT_FALSE(a->isSelected());
    EXPECT_FALSE(b->isSelected());
}

TEST_F(GridEditorView, EachReloadFadesThePreviousPictureOutAndSwapsTheTree)
{
    auto g = grid(EPDGridID::busy, kEditable);
    auto& v = view(g);
    ASSERT_TRUE(settled(v));
    const auto first = v.rootGridWidget();
    const auto fades = [&] {
        int n = 0;
        for (QGraphicsItem* item : v.scene()->items())
            if (auto* layer = dynamic_cast<WidgetLayer*>(item); layer && layer->name() == "gridTransition")
                ++n;
        return n;
    };
    EXPECT_EQ(fades(), 0);  // the first tree has nothing to fade from
    v.update(g);
    v.update(g);  // marks coalesce into one pass
    ASSERT_TRUE(settled(v, 2));
    EXPECT_EQ(v.reloadCount(), 2);
    EXPECT_NE(v.rootGridWidget(), first);
    EXPECT_EQ(first->layer()->scene(), nullptr);
    EXPECT_TRUE(test::processEventsUntil([&] { return fades() == 0; }));
    // Only the new tree is left in the scene.
    int topLevel = 0;
    for (QGraphicsItem* item : v.scene()->items())
        topLevel += item->parentItem() == nullptr;
    EXPECT_EQ(topLevel, 1);
    // A grid of another state: the new tree is that state's.
    auto other = grid(EPDGridID::idle, R"({"t":{"kind":"wText","text":"Idle","top":8,"left":8}})");
    v.update(other);
    ASSERT_TRUE(settled(v, 3));
    EXPECT_EQ(v.rootGridWidget()->gridID(), EPDGridID::idle);
    EXPECT_NE(element(*v.rootGridWidget(), "t"), nullptr);
}

TEST_F(GridEditorView, AViewGoneDuringItsFadeLeavesItsTreeWhole)
{
    Animator::shared().setDefaultDuration(0.2);
    auto g = grid(EPDGridID::busy, kEditable);
    auto v = std::make_unique<EPDGridContainerView>(service, g, QRect(0, 0, 240, 146));
    ASSERT_TRUE(settled(*v));
    v->update(g);
    ASSERT_TRUE(test::processEventsUntil([&] { return v->reloadCount() == 2; }));
    const auto kept = v->rootGridWidget();
    const auto running = [] {
        int n = 0;
        for (auto* group : Animator::shared().findChildren<QParallelAnimationGroup*>(Qt::FindDirectChildrenOnly))
            n += group->state() == QAbstractAnimation::Running;
        return n;
    };
    EXPECT_EQ(running(), 1);  // the fade
    // The picture shown before lies over the new tree while it fades.
    const auto top = v->scene()->items(Qt::DescendingOrder);
    ASSERT_FALSE(top.isEmpty());
    auto* fading = dynamic_cast<WidgetLayer*>(top.front());
    ASSERT_NE(fading, nullptr);
    EXPECT_EQ(fading->name(), "gridTransition");
    EXPECT_EQ(fading->contents().size(), QSize(240, 146));
    EXPECT_EQ(kept->layer()->scene(), v->scene());
    v.reset();
    EXPECT_EQ(kept->layer()->scene(), nullptr);
    EXPECT_EQ(kept->parentView(), nullptr);
    // The fade ends on its own target gone, and the fill on the tree no view shows.
    ASSERT_TRUE(test::processEventsUntil([&] { return running() == 0 && kept->loadsRunning() == 0; }));
    EXPECT_EQ(kept->children().size(), 3u);
    EXPECT_TRUE(EPDGridContainerView::instances().empty());
    // Its elements can no longer reach a view: commits and previews do nothing.
    element(*kept, "a")->commitChange();
    element(*kept, "a")->previewChange();
}

TEST_F(GridEditorView, PicturesOfEveryBuiltInLayoutsBusyGrid)
{
    service->setPropString("qvn.model", "Tessuk");
    service->setPropString("qvn.hostname", "atelier");
    service->setPropString("qvn.size", "4T");
    epd_set_prop_int(service->ed(), "qvn.pct", 62);
    const auto layouts = service->bundleLayouts();
    ASSERT_FALSE(layouts.empty());
    for (const auto& layout : layouts) {
        std::shared_ptr<EPDGrid> busy;
        for (const auto& g : layout->grids)
            if (g->gridID == EPDGridID::busy)
                busy = g;
        ASSERT_TRUE(busy && busy->widgets) << layout->name;
        service->loadLayout(*layout);
        auto& v = view(busy);
        QCursor::setPos(QPoint(5000, 5000));
        v.move(40, 40);
        v.show();
        ASSERT_TRUE(settled(v));
        const std::string name = "grid-editor-" + layout->name;
        test::saveUiShot(v, "label", name + "-plain");

        // The largest visible element.
        ElementWidget* target = nullptr;
        for (const auto& child : v.rootGridWidget()->children())
            if (auto* e = dynamic_cast<ElementWidget*>(child.get()); e && e->visible() &&
                (!target || e->frame().width() * e->frame().height() > target->frame().width() * target->frame().height()))
                target = e;
        ASSERT_NE(target, nullptr) << layout->name;
        send(v, QEvent::MouseMove, onScreen(*target));
        ASSERT_TRUE(target->isHovering());
        test::saveUiShot(v, "label", name + "-hovered");
        const QImage hovered = v.grab().toImage();
        // The purple outline just above the element, halfway along.
        const QPoint edge(int(target->frame().center().x()), 146 - int(target->frame().bottom()) - 1);
        EXPECT_EQ(hovered.pixelColor(edge).rgb(), kit::accentPurple().rgb()) << layout->name;

        send(v, QEvent::MouseButtonPress, onScreen(*target));
        send(v, QEvent::MouseButtonRelease, onScreen(*target));
        ASSERT_TRUE(target->isSelected());
        test::saveUiShot(v, "label", name + "-selected");
        v.hide();
    }
}
