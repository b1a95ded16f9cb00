// The grid's root widget building its element widgets from the grid's JSON over a real renderer
// (kinds, read-only, placement from the renderer's sizes and the element's values), and the
// element widgets' hover and click rules.
#include "GridEditorFixture.h"

#include "labelengine/epd_rect.h"
#include "labelengine/epd_widget.h"
#include "ui/label/ImageWidget.h"
#include "ui/label/TextWidget.h"

#include <cmath>
#include <limits>

using namespace gridtest;

namespace {

// Checks a grid's root widget against a real renderer: the JSON is decoded and drawn into the
// layout service, the root fills itself with element widgets, and their classes, visibility and
// frames are compared with the JSON and with the rectangles the renderer kept. The fill ends on
// the event loop, so a test waits for it before it looks at the children. Some tests skip the
// rendering and call the provider or the placement functions directly. The rest feed pointer
// positions straight to the root, which no view hosts, and read back hover, selection and
// visibility. The renderer and the widget size tracker are shared state, so a grid has to be
// rendered before its widgets are loaded and measured.
class ElementGridWidgets : public GridEditorTest {
protected:
    // The grid's widgets built over the grid rendered from the text.
    std::shared_ptr<GridWidget> built(const std::string& json, EPDGridID id = EPDGridID::busy)
    {
        // Rendering comes first because the fill takes the element sizes from what the renderer
        // holds.
        auto g = grid(id, json);
        auto made = root(id);
        made->loadWidgets(*g->widgets);
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(filled(*made));
        return made;
    }
    // The renderer's rectangle of a widget as a frame with y upward.
    QRectF drawn(EPDGridID id, const std::string& name) const
    {
        // Looks in the renderer's tree for the state, so the result belongs to the grid last
        // rendered for that id. A name it does not hold gives an empty rectangle.
        epd_widget* w = epd_find_widget(service->ed(), rawValue(id), name.c_str());
        if (!w)
            return {};
        const epd_rect r = w->ew_geom;
        const double height = epd_rect_height(r);
        // The renderer's y0 counts down from the label's upper edge, while a frame's y is its
        // lower edge counted up from the bottom. On the 146 pixel label, y0 30 and height 16 give
        // 146 - 30 - 16 = 100.
        return QRectF(r.x0, 146 - r.y0 - height, epd_rect_width(r), height);
    }
};

}  // namespace

TEST_F(ElementGridWidgets, TheFourKindsGiveTextImageAndAHiddenPlainWidget)
{
    auto g = built(R"({"t":{"kind":"wText","text":"Hello","top":4,"left":4},
                       "l":{"kind":"wLogo","top":30,"left":4,"width":32,"height":20},
                       "q":{"kind":"wCode","text":"https://quiven.example","top":30,"left":100},
                       "i":{"kind":"wIcon","top":100,"left":4,"width":16,"height":16}})");
    ASSERT_EQ(g->children().size(), 4u);
    // Each child has to hang in two trees at once: its parent widget is the root, and its layer
    // lies inside the root's layer.
    for (const auto& child : g->children()) {
        EXPECT_EQ(child->parentWidget(), g);
        EXPECT_EQ(child->layer()->parentItem(), g->layer());
    }
    EXPECT_NE(dynamic_cast<TextWidget*>(element(*g, "t")), nullptr);
    EXPECT_NE(dynamic_cast<ImageWidget*>(element(*g, "l")), nullptr);
    EXPECT_NE(dynamic_cast<ImageWidget*>(element(*g, "q")), nullptr);
    // An icon still gets a widget, so the test first proves it exists and only then that it is
    // neither of the two special classes and is hidden.
    ElementWidget* icon = element(*g, "i");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(dynamic_cast<TextWidget*>(icon), nullptr);
    EXPECT_EQ(dynamic_cast<ImageWidget*>(icon), nullptr);
    EXPECT_FALSE(icon->visible());
    EXPECT_EQ(element(*g, "t")->kind(), EPDWidgetKind::wText);
    EXPECT_EQ(*element(*g, "t")->epdElement().dictionaryValue()->at("text").stringValue(), "Hello");
}

TEST_F(ElementGridWidgets, TheProviderPicksTheClassForEveryKind)
{
    auto g = root();
    // The expected class and default visibility for each kind. The kinds given a plain widget
    // start hidden.
    const struct {
        EPDWidgetKind kind;
        const char* cls;
        bool visible;
    } cases[] = {
        {EPDWidgetKind::wText, "text", true},  {EPDWidgetKind::wTime, "text", true},  {EPDWidgetKind::wRing, "text", true},
        {EPDWidgetKind::wLogo, "image", true}, {EPDWidgetKind::wCode, "image", true}, {EPDWidgetKind::wHBar, "image", true},
        {EPDWidgetKind::wIcon, "plain", false}, {EPDWidgetKind::wDecl, "plain", false}, {EPDWidgetKind::wNull, "plain", false},
    };
    for (const auto& c : cases) {
        // Called on a root that was never filled, with a null element, so class and visibility can
        // only come from the kind. The frame stays empty because placement is not the provider's
        // work.
        auto w = g->widgetProvider()->makeWidget(c.kind, "x", EPDJSONValue::null(), *g);
        const char* cls = dynamic_cast<TextWidget*>(w.get())    ? "text"
                          : dynamic_cast<ImageWidget*>(w.get()) ? "image"
                                                                : "plain";
        EXPECT_STREQ(cls, c.cls) << rawValue(c.kind);
        EXPECT_EQ(w->visible(), c.visible) << rawValue(c.kind);
        EXPECT_EQ(w->kind(), c.kind);
        EXPECT_EQ(w->widgetProvider(), g->widgetProvider());
        EXPECT_EQ(w->parentWidget(), g);
        EXPECT_EQ(w->frame(), QRectF());
    }
    // Made, not added.
    EXPECT_TRUE(g->children().empty());
}

TEST_F(ElementGridWidgets, ReadOnlyHidesOnlyAsATruthValue)
{
    // Only a JSON boolean counts, and it overrides the kind's default in both directions: true
    // hides a text, false shows an icon. The string "true" and the number 1 leave the text
    // visible, and "no" leaves the icon hidden.
    const struct {
        const char* kind;
        const char* ro;
        bool visible;
    } cases[] = {
        {"wText", "true", false}, {"wText", "false", true}, {"wText", "\"true\"", true},
        {"wText", "1", true},     {"wIcon", "false", true}, {"wIcon", "\"no\"", false},
    };
    for (const auto& c : cases) {
        // The value of ro is spliced in without added quotes, so the table decides whether it
        // arrives as a boolean, a number or a string.
        auto g = built(std::string(R"({"e":{"kind":")") + c.kind + R"(","text":"Ro","top":4,"left":4,"ro":)" + c.ro + "}}");
        ElementWidget* e = element(*g, "e");
        ASSERT_NE(e, nullptr) << c.kind << " " << c.ro;
        EXPECT_EQ(e->visible(), c.visible) << c.kind << " " << c.ro;
        EXPECT_EQ(e->layer()->isVisible(), c.visible) << c.kind << " " << c.ro;
    }
}

TEST_F(ElementGridWidgets, APlaceholderTopResolvesInTheGridsDeclarations)
{
    auto g = built(R"({"decl":{"kind":"wDecl","row":{"top":30}},
                       "a":{"kind":"wText","text":"Placed","top":"${row.top}","left":4},
                       "b":{"kind":"wText","text":"Nowhere","top":"${row.none}","left":120}})");
    // The declarations count as a child too: they get a hidden widget beside the two texts.
    ASSERT_EQ(g->children().size(), 3u);
    EXPECT_FALSE(element(*g, "decl")->visible());
    ElementWidget* a = element(*g, "a");
    ElementWidget* b = element(*g, "b");
    ASSERT_TRUE(a && b);
    // Without a real height the next check would prove little, as an unmeasured element of height
    // 0 would also satisfy it.
    ASSERT_GT(a->frame().height(), 0);
    // 30 pixels below the label's upper edge, y counted upward.
    EXPECT_EQ(a->frame().top(), 146 - 30 - a->frame().height());
    EXPECT_EQ(a->frame().left(), 4);
    // Unresolved: at the top edge.
    EXPECT_EQ(b->frame().top(), 146 - b->frame().height());
    // The grid's own values, then the renderer's properties, then the declarations.
    const EPDJSONValue decl = *decodeEPDJSONValue(R"({"row":{"top":30},"word":"x"})");
    // From here on this lambda hides the fixture's element(), so element(...) now decodes JSON
    // text instead of finding a child.
    const auto element = [](const char* json) { return *decodeEPDJSONValue(json); };
    EXPECT_EQ(g->number("top", element(R"({"top":"${row.top}"})"), &decl), 30);
    // The same placeholder without declarations has no value, which shows that the 30 above came
    // from the dictionary passed in.
    EXPECT_EQ(g->number("top", element(R"({"top":"${row.top}"})"), nullptr), std::nullopt);
    EXPECT_EQ(g->number("top", element(R"({"top":"${qvn.pct}"})"), &decl), 0);  // a property
    EXPECT_EQ(g->number("top", element(R"({"top":"${word}"})"), &decl), std::nullopt);  // no integer
    // A string without a placeholder is not parsed as a number, even when it holds only digits.
    EXPECT_EQ(g->number("top", element(R"({"top":"12"})"), &decl), std::nullopt);
    EXPECT_EQ(g->number("top", element(R"({"top":true})"), &decl), std::nullopt);
    EXPECT_EQ(g->number("top", element(R"({"left":3})"), &decl), std::nullopt);
    // Negative values pass through unclamped; keeping an element near the label is left to the
    // placement.
    EXPECT_EQ(g->number("left", element(R"({"left":-3})"), &decl), -3);
    EXPECT_EQ(g->number("left", EPDJSONValue::string("x"), &decl), std::nullopt);
}

TEST_F(ElementGridWidgets, TheOriginFromTopLeftRightAndAlign)
{
    auto g = root();
    using O = std::optional<int64_t>;
    // The extremes of the integer range and the non-finite doubles check that the placement
    // neither overflows nor converts a value that does not fit.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
    constexpr double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // The label is 240 x 146 and y is 146 - top - height, so top 10 and height 20 give 116.
    // Centred, a width of 101 gives (240 - 101) / 2 = 69.5, cut to 69; with right 230 it gives 230
    // - 101 = 129. Align 0 beats left and right, and left beats right. A size that is infinite or
    // not a number counts as 0, hence x 120 when centred.
    const struct {
        const char* what;
        O left, right, align;
        QSizeF size;
        int64_t top;
        QPointF origin;
    } cases[] = {
        {"worked example, centred", {}, {}, 0, {101, 20}, 10, {69, 116}},
        {"worked example, right", {}, 230, {}, {101, 20}, 10, {129, 116}},
        {"align 0 wins over left and right", 5, 200, 0, {100, 10}, 0, {70, 136}},
        {"align 1 with left 5", 5, {}, 1, {100, 10}, 0, {5, 136}},
        {"align 1 alone", {}, {}, 1, {100, 10}, 0, {0, 136}},
        {"left wins over right", 7, 200, {}, {100, 10}, 0, {7, 136}},
        {"none of them", {}, {}, {}, {100, 10}, 20, {0, 116}},
        {"odd width centred, truncated", {}, {}, 0, {101, 1}, 0, {69, 145}},
        {"partly off the left", {}, 30, {}, {50, 10}, 0, {-20, 136}},
        {"size unknown", 3, {}, {}, {0, 0}, 0, {3, 146}},
        // Beyond the label or the 64-bit range: just outside the label's edge, never a stop.
        {"left far right", kMax, {}, {}, {50, 10}, 0, {240, 136}},
        {"left far left", kMin, {}, {}, {50, 10}, 0, {-50, 136}},
        {"right beyond the range", {}, kMin, {}, {50, 10}, 0, {-50, 136}},
        {"top beyond the range", 0, {}, {}, {50, 10}, kMax, {0, -10}},
        {"top beyond the range upward", 0, {}, {}, {50, 10}, kMin, {0, 146}},
        {"infinite size", {}, 100, {}, {inf, inf}, 0, {100, 146}},
        {"not a number", {}, {}, 0, {nan, nan}, 0, {120, 146}},
        {"huge width centred", {}, {}, 0, {1e300, 10}, 0, {double(kMin), 136}},
    };
    for (const auto& c : cases) {
        const QPointF origin = g->elementOrigin(c.left, c.right, c.align, c.size, c.top);
        EXPECT_EQ(origin, c.origin) << c.what << ": " << origin.x() << ", " << origin.y();
    }
}

TEST_F(ElementGridWidgets, ElementsLieOverWhatTheRendererDraws)
{
    // The properties are set before any grid is rendered, so that the drawing and the measuring
    // see the same values.
    service->setPropString("qvn.hostname", "atelier");
    service->setPropString("qvn.size", "4T");
    for (const auto& layout : service->bundleLayouts()) {
        for (const auto& g : layout->grids) {
            if (!g->widgets)
                continue;
            // The layouts share one renderer, so each grid is rendered right before its widgets
            // are loaded and compared; a later grid of the same state would otherwise be measured
            // instead.
            service->render(*g);
            auto r = root(g->gridID);
            r->loadWidgets(*g->widgets);
            ASSERT_TRUE(filled(*r));
            EXPECT_FALSE(r->children().empty()) << g->fileName;
            for (const auto& child : r->children()) {
                auto* e = dynamic_cast<ElementWidget*>(child.get());
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->frame(), drawn(g->gridID, e->name())) << g->fileName << " " << e->name();
            }
        }
    }
    // The renderer counts "right" as the last column it draws, the overlay's placement as the
    // first it leaves free: an element placed by "right" alone lies one pixel left of its picture.
    auto g = built(R"({"r":{"kind":"wText","text":"Right","top":20,"right":230}})");
    ElementWidget* r = element(*g, "r");
    ASSERT_NE(r, nullptr);
    const QRectF picture = drawn(EPDGridID::busy, "r");
    EXPECT_EQ(r->frame().size(), picture.size());
    // With a picture 40 wide the overlay starts at 230 - 40 = 190, while the renderer starts at
    // 191 and fills column 230 as its last.
    EXPECT_EQ(r->frame().left(), 230 - picture.width());
    EXPECT_EQ(r->frame().translated(1, 0), picture);
}

TEST_F(ElementGridWidgets, AnOpenEditorFreezesEveryHover)
{
    auto g = built(R"({"a":{"kind":"wText","text":"Alpha","top":10,"left":4},
                       "b":{"kind":"wText","text":"Beta","top":60,"left":4}})");
    ElementWidget* a = element(*g, "a");
    ElementWidget* b = element(*g, "b");
    ASSERT_TRUE(a && b);
    const QPointF overA = a->frame().center(), overB = b->frame().center();
    g->mouseDown(overA);
    EXPECT_TRUE(a->isSelected());
    // The flags are set by hand to stand for an open editor; the root derives its own answer from
    // its children.
    a->setPopoverIsPresented(true);
    a->setIsHovering(true);
    EXPECT_TRUE(g->hasPresentedPopover());

    // Without the open editor this move would deselect the first element and hover the second.
    g->mouseMoved(overB);
    EXPECT_FALSE(b->isHovering());
    EXPECT_TRUE(a->isHovering());
    EXPECT_TRUE(a->isSelected());
    // A click on the open element keeps it selected and opens nothing again.
    g->mouseDown(overA);
    EXPECT_TRUE(a->isSelected());

    // Closing the editor clears hover, selection, outline and selection layer in one step, without
    // waiting for the pointer to move.
    a->setPopoverIsPresented(false);
    EXPECT_FALSE(a->isHovering());
    EXPECT_FALSE(a->isSelected());
    EXPECT_FALSE(a->borderLayer()->isVisible());
    EXPECT_EQ(a->selectionLayer()->opacity(), 0);
    EXPECT_FALSE(g->hasPresentedPopover());
    // The freeze ends with the editor, so the same move that was ignored before now takes effect.
    g->mouseMoved(overB);
    EXPECT_TRUE(b->isHovering());
    EXPECT_FALSE(a->isHovering());
}

TEST_F(ElementGridWidgets, HiddenElementsTakeNoClickAndAClickOutsideDeselects)
{
    // Declared before the widgets because they keep a plain pointer to it and must be destroyed
    // first.
    std::vector<std::string> menus;
    auto g = root();
    auto shown = std::make_shared<RecordingElement>("shown", *g, g->widgetProvider(), &menus);
    auto hidden = std::make_shared<RecordingElement>("hidden", *g, g->widgetProvider(), &menus);
    for (const auto& e : {shown, hidden}) {
        // Both elements cover the same area, so visibility alone decides which of them takes the
        // click.
        e->setFrame(QRectF(10, 10, 60, 20));
        g->addChild(e);
    }
    hidden->setVisible(false);
    g->mouseDown(QPointF(20, 20));
    EXPECT_TRUE(shown->isSelected());
    EXPECT_FALSE(hidden->isSelected());
    // The selecting click asks for the editor exactly once. The recording override opens nothing,
    // so no popover freezes the moves further down.
    EXPECT_EQ(menus, std::vector<std::string>{"shown"});

    g->mouseDown(QPointF(200, 120));
    EXPECT_FALSE(shown->isSelected());
    EXPECT_FALSE(hidden->isSelected());
    EXPECT_EQ(menus.size(), 1u);
    // Moving off a selected element deselects it too.
    g->mouseDown(QPointF(20, 20));
    g->mouseMoved(QPointF(200, 120));
    EXPECT_FALSE(shown->isSelected());
    EXPECT_FALSE(shown->isHovering());
}

TEST_F(ElementGridWidgets, AValueThatIsNoDictionaryStartsNothing)
{
    // Each fill measures the grid first, which clears the grid's sizes: one left means none ran.
    auto& tracker = WidgetInfoTracker::shared();
    const auto marked = [&] {
        for (const auto& info : tracker.widgetsSizes())
            if (info.name == "mark")
                return true;
        return false;
    };
    // Recorded for the same state as the root below, so that a fill of that root would wipe it.
    tracker.recordWidgetSize("mark", rawValue(EPDGridID::busy), WidgetSize{1, 1});
    auto g = root();
    // An array holding a dictionary is refused as well: the outermost value itself has to be the
    // dictionary.
    for (const EPDJSONValue& value : {EPDJSONValue::string("x"), EPDJSONValue::null(), EPDJSONValue::number(3),
                                      EPDJSONValue::array({EPDJSONValue::dictionary({})})}) {
        g->loadWidgets(value);
        EXPECT_EQ(g->loadsRunning(), 0);
    }
    // This root has no widget provider, so even a valid, empty dictionary starts no fill.
    auto orphan = std::make_shared<GridWidget>(nullptr, service, EPDGridID::busy, nullptr);
    orphan->loadWidgets(EPDJSONValue::dictionary({}));
    EXPECT_EQ(orphan->loadsRunning(), 0);
    // Lets blocks already queued run first; a fill started by mistake could otherwise clear the
    // mark after the check.
    drainMain();
    EXPECT_TRUE(g->children().empty());
    EXPECT_TRUE(marked());

    // Members that are no dictionary or of another kind get no widget; the fill still runs.
    g->loadWidgets(*decodeEPDJSONValue(R"({"n":3,"r":{"kind":"wRect"},"p":{"kind":"wPBar"},"k":{"text":"x"},
                                          "c":{"kind":"WTEXT"}})"));
    // The fill is counted as running as soon as the call returns and finishes later on the event
    // loop. None of the five members gets a widget, not even "WTEXT", since kinds are matched by
    // exact case.
    EXPECT_EQ(g->loadsRunning(), 1);
    ASSERT_TRUE(filled(*g));
    EXPECT_TRUE(g->children().empty());
    // The mark is gone, which proves that this fill did measure the grid although it made no
    // widgets.
    EXPECT_FALSE(marked());
}

TEST_F(ElementGridWidgets, AnElementTheTrackerDoesNotKnowIsEmpty)
{
    auto g = root();
    // The JSON is loaded without being rendered, so no size is known for this name. The widget is
    // still made and placed, with size 0 x 0 at y = 146 - 10 - 0 = 136.
    g->loadWidgets(*decodeEPDJSONValue(R"({"ghost":{"kind":"wText","text":"x","top":10,"left":8}})"));
    ASSERT_TRUE(filled(*g));
    ElementWidget* ghost = element(*g, "ghost");
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->frame(), QRectF(8, 136, 0, 0));
    // The pointer lies exactly on the element's origin, yet an empty frame contains no point, so
    // neither the move nor the click reaches it.
    g->mouseMoved(QPointF(8, 136));
    EXPECT_FALSE(ghost->isHovering());
    g->mouseDown(QPointF(8, 136));
    EXPECT_FALSE(ghost->isSelected());
}
