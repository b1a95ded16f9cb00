// The layout service's grids in its own renderer: one grid rendered for a preview, a whole layout
// loaded, a state redrawn, the folding of "text" values, the in-place widget edits and the widget
// sizes the tracker then holds. Pictures are compared byte for byte with those of grids whose
// JSON already holds the edited value.
#include "LayoutServiceFixture.h"

#include "labelengine/epd_pgm.h"
#include "label/service/WidgetInfoTracker.h"
#include "renderer_fixture.h"

#include <QtCore/QByteArray>

#include <regex>

using namespace quiven;
using Bytes = EPDLayoutService::Bytes;

namespace {

// These are 3 + 8 + 4 = 15 bytes, the length that blackPixels skips.
constexpr const char* kHeader = "P5\n240 146\n255\n";

// Widgets are set only when the text decodes. Broken JSON therefore gives a grid with a text but
// no widgets, which the test of bad grids relies on.
std::shared_ptr<EPDGrid> gridOf(EPDGridID state, std::optional<std::string> json)
{
    auto grid = EPDGrid::make("test." + std::to_string(rawValue(state)) + ".json", state);
    grid->layout = std::move(json);
    if (grid->layout)
        if (auto widgets = decodeEPDJSONValue(*grid->layout))
            grid->widgets = std::move(*widgets);
    return grid;
}

// The text is pasted in without escaping, so it must not contain a quote or a backslash.
std::string titleGrid(const std::string& text)
{
    return R"({"title":{"kind":"wText","text":")" + text + R"(","font":2,"top":20,"left":10}})";
}

// A grey-map picture of the size with every pixel of the grey, as base64 text.
Bytes base64Pgm(int width, int height, uint8_t grey)
{
    QByteArray pgm = QByteArray("P5\n") + QByteArray::number(width) + " " + QByteArray::number(height) + "\n255\n";
    // One byte for each pixel, as the maximum of 255 in the header requires.
    pgm.append(QByteArray(width * height, char(grey)));
    const QByteArray text = pgm.toBase64();
    return Bytes(text.begin(), text.end());
}

// Expects a picture of the label with its 15-byte header; a shorter one, such as the empty result
// of a failed render, would move the start past the end. Only the value 0 counts as black.
int blackPixels(const Bytes& picture)
{
    return int(std::count(picture.begin() + 15, picture.end(), uint8_t(0)));
}

// Works on a service without a device. The tests change grids in the renderer and compare the
// redrawn picture with one that a second, fresh service renders from JSON already holding the
// final values, so an edit in place must leave no trace that a clean load would not.
class GridRendering : public labeltest::LayoutServiceTest {
protected:
    void SetUp() override
    {
        LayoutServiceTest::SetUp();
        service = makeService();
        ASSERT_TRUE(service->ed());
    }

    // A failed render is reported and gives empty bytes, so the calling test goes on to its own
    // comparison.
    Bytes render(const std::string& json, EPDGridID state = EPDGridID::busy)
    {
        auto picture = service->render(*gridOf(state, json));
        EXPECT_TRUE(picture);
        return picture.value_or(Bytes{});
    }
    // The picture a service of its own renders for the JSON.
    Bytes expected(const std::string& json, EPDGridID state = EPDGridID::busy)
    {
        // A new service for each call keeps earlier grids and edits of the tested one out of the
        // reference.
        auto other = makeService();
        auto picture = other->render(*gridOf(state, json));
        EXPECT_TRUE(picture);
        return picture.value_or(Bytes{});
    }
};

TEST_F(GridRendering, RedrawIsTheWholeLabelAsPgm)
{
    render(titleGrid("Hello"));
    auto picture = service->redraw(EPDGridID::busy);
    ASSERT_TRUE(picture);
    // The header's 15 bytes and 240 * 146 = 35040 pixels.
    EXPECT_EQ(picture->size(), 35055u);
    EXPECT_EQ(std::string(picture->begin(), picture->begin() + 15), kHeader);
    EXPECT_GT(blackPixels(*picture), 0);
    // The export takes the renderer's output as it stands.
    EXPECT_EQ(std::string(picture->begin(), picture->end()), labeltest::pgmOf(service->ed()->ed_dst_pm));
}

TEST_F(GridRendering, AGridWithoutTextGivesNothingAndLeavesTheRendererRunning)
{
    const Bytes before = render(titleGrid("Hello"));
    // Makes sure that the renderer runs beforehand, as otherwise the check after the call would
    // prove nothing.
    ASSERT_FALSE(service->ed()->ed_mode & EPD_MODE_STOPPED);
    EXPECT_FALSE(service->render(*gridOf(EPDGridID::busy, std::nullopt)));
    EXPECT_FALSE(service->ed()->ed_mode & EPD_MODE_STOPPED);
    // Nor was its grid touched.
    EXPECT_EQ(service->redraw(EPDGridID::busy), before);
}

// The folding works on the JSON text, not on the decoded tree, so its pattern decides what is
// reached: the key must be exactly "text", with no space around the colon. Other keys and values,
// like "Zürich" under "z", keep their accents.
TEST_F(GridRendering, FoldingTouchesOnlyTightTextValues)
{
    struct Case {
        const char* name;
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"accents", R"({"a":{"text":"Café Über"}})", R"({"a":{"text":"Cafe Uber"}})"},
        {"diaeresis and tilde", R"({"a":{"text":"naïve ñandú ü"}})", R"({"a":{"text":"naive nandu u"}})"},
        {"subtext untouched", R"({"a":{"subtext":"Café"}})", R"({"a":{"subtext":"Café"}})"},
        {"spaced colon untouched", R"({"a":{"text" : "Café"}})", R"({"a":{"text" : "Café"}})"},
        // The lazy capture ends at the escaped quote; what follows it stays.
        {"escaped quote", R"({"a":{"text":"Ré\"sumé"}})", R"({"a":{"text":"Re\"sumé"}})"},
        {"several values", "{\"x\":{\"text\":\"Ça\",\"top\":1},\n \"y\":{\"kind\":\"wText\",\"text\":\"élan\"},\"z\":\"Zürich\"}",
         "{\"x\":{\"text\":\"Ca\",\"top\":1},\n \"y\":{\"kind\":\"wText\",\"text\":\"elan\"},\"z\":\"Zürich\"}"},
        {"plain text unchanged", R"({"a":{"text":"${qvn.sn} 100%"}})", R"({"a":{"text":"${qvn.sn} 100%"}})"},
        {"empty value", R"({"a":{"text":""}})", R"({"a":{"text":""}})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EPDLayoutService::foldTextValues(c.in), c.out) << c.name;
}

TEST_F(GridRendering, AccentsAreRemovedBeforeTheRendererSeesThem)
{
    // The reference is written without accents, so equal pictures mean that render folds the text
    // before loading it.
    EXPECT_EQ(render(titleGrid("Café Über")), expected(titleGrid("Cafe Uber")));
}

TEST_F(GridRendering, ALayoutLoadsItsGridsAndLeavesTheStatesItLacks)
{
    // Lost is drawn first and is not part of the layout below, so its picture must outlast the
    // loading.
    const Bytes lost = render(titleGrid("Lost one"), EPDGridID::lost);
    auto layout = EPDLayout::make("partial", {gridOf(EPDGridID::idle, titleGrid("Idle")),
                                              gridOf(EPDGridID::busy, titleGrid("Büsy"))});
    service->loadLayoutGrids(*layout);
    EXPECT_EQ(service->currentLayoutName(), "partial");
    EXPECT_FALSE(service->ed()->ed_mode & EPD_MODE_STOPPED);
    EXPECT_EQ(service->redraw(EPDGridID::lost), lost);
    // The layout says "Büsy", so loading a whole layout folds the text just as a single render
    // does.
    EXPECT_EQ(service->redraw(EPDGridID::busy), expected(titleGrid("Busy")));
    EXPECT_EQ(service->redraw(EPDGridID::idle), expected(titleGrid("Idle"), EPDGridID::idle));
}

TEST_F(GridRendering, ABadGridIsLoggedAndRendersEmpty)
{
    // The reference is a grid without elements, which is what a grid that fails to load should
    // look like.
    const Bytes empty = expected("{}");
    struct Case {
        const char* json;
        const char* line;
    };
    // The first text is cut off and fails while being decoded; the second is valid JSON that the
    // renderer refuses to load. Each has its own log line.
    for (const Case& c : {Case{R"({"title":{"kind":"wText",)", "Error decoding grid JSON: "},
                          Case{R"({"logo":{"kind":"wLogo","top":0,"left":0}})", "Error loading grid: "}}) {
        // Fills the grid first, so an empty picture afterwards shows that the old elements are
        // gone and not left standing.
        render(titleGrid("Before"));
        capture.clear();
        EXPECT_EQ(render(c.json), empty) << c.json;
        EXPECT_EQ(count(c.line), 1u) << c.json;
    }
}

TEST_F(GridRendering, TextInAllGridsWithoutACurrentLayoutReachesEveryState)
{
    // Each state gets the same title, so one call can be checked on every grid.
    for (EPDGridID state : allEPDGridIDs())
        render(titleGrid("Old"), state);
    // Rendering single grids does not make a layout current, so the call below has only the
    // renderer's grids to change.
    ASSERT_FALSE(service->currentLayoutName());
    service->setWidgetTextInAllGrids("New text", "title");
    for (EPDGridID state : allEPDGridIDs())
        EXPECT_EQ(service->redraw(state), expected(titleGrid("New text"), state)) << rawValue(state);
}

TEST_F(GridRendering, EditsChangeThePictureAsTheEditedJsonWould)
{
    // Both edges belong to the bar: 10 to 89 is 80 pixels wide and 100 to 109 is 10 high.
    const std::string bar = R"("bar":{"kind":"wHBar","value":10,"top":100,"left":10,"right":89,"bottom":109})";
    // The pointer comes from a temporary, which lives until the end of the whole expression, long
    // enough for the string to copy its bytes. Both calls give the same size.
    const std::string logo = R"("logo":{"kind":"wLogo","data":")" +
                             std::string(reinterpret_cast<const char*>(base64Pgm(16, 16, 255).data()),
                                         base64Pgm(16, 16, 255).size()) +
                             R"(","text":"https://quiven.example/d/1","bg":3,"top":40,"left":150})";
    // Builds the JSON as it would be after an edit: 70 turns "value":10 into "value":70. Only the
    // bar goes through the replacement, so the logo's picture data cannot be hit.
    auto grid = [&](const std::string& title, int value) {
        return R"({"title":{"kind":"wText","text":")" + title + R"(","font":2,"top":20,"left":10},)" +
               std::regex_replace(bar, std::regex("\"value\":10"), "\"value\":" + std::to_string(value)) + "," + logo +
               "}";
    };

    render(grid("Before", 10));
    service->setWidgetText("After", "title", EPDGridID::busy);
    EXPECT_EQ(service->redraw(EPDGridID::busy), expected(grid("After", 10)));

    // Edits add up: the reference holds the new title as well as the new value.
    service->setWidgetValue(70, "bar", EPDGridID::busy);
    EXPECT_EQ(service->redraw(EPDGridID::busy), expected(grid("After", 70)));

    // A black picture of the element's own size replaces the white one.
    const int before = blackPixels(*service->redraw(EPDGridID::busy));
    service->setWidgetPixmap(base64Pgm(16, 16, 0), "logo", EPDGridID::busy);
    // All 16 * 16 = 256 pixels of the logo have turned black and nothing else has changed.
    EXPECT_EQ(blackPixels(*service->redraw(EPDGridID::busy)), before + 16 * 16);

    // wNull draws nothing (the element clears its own background); a logo takes a new picture in
    // its place, and a code draws the symbol of the element's text once given its picture.
    service->setWidgetKind(EPDWidgetKind::wNull, "logo", EPDGridID::busy);
    EXPECT_EQ(blackPixels(*service->redraw(EPDGridID::busy)), before);
    service->setWidgetKind(EPDWidgetKind::wLogo, "logo", EPDGridID::busy);
    // Switching back to wLogo does not bring the black picture back; a picture has to be set after
    // the kind.
    EXPECT_EQ(blackPixels(*service->redraw(EPDGridID::busy)), before);
    service->setWidgetPixmap(base64Pgm(16, 16, 0), "logo", EPDGridID::busy);
    EXPECT_EQ(blackPixels(*service->redraw(EPDGridID::busy)), before + 16 * 16);
    service->setWidgetKind(EPDWidgetKind::wCode, "logo", EPDGridID::busy);
    service->setWidgetPixmap(base64Pgm(16, 16, 0), "logo", EPDGridID::busy);
    const Bytes code = *service->redraw(EPDGridID::busy);
    EXPECT_GT(blackPixels(code), before);
    // The same black square was passed, yet the count is not that of a solid square: the code is
    // drawn from the element's text.
    EXPECT_NE(blackPixels(code), before + 16 * 16);
    for (auto [kind, name] : {std::pair{EPDWidgetKind::wCode, "wCode"}, {EPDWidgetKind::wNull, "wNull"}}) {
        service->setWidgetKind(kind, "logo", EPDGridID::busy);
        // Grid 2 is the busy state. The renderer's own element is examined, since a wrong kind
        // name need not show in the picture.
        epd_widget* ew = epd_find_widget(service->ed(), 2, "logo");
        ASSERT_TRUE(ew);
        EXPECT_STREQ(ew->ew_kind_name, name);
    }
}

// An edit that finds no element is dropped without a log line. The cases are a name in no grid, a
// name that exists only in another state, and one that differs in its capital letter.
TEST_F(GridRendering, ANameTheGridLacksLeavesThePictureByteEqual)
{
    const std::string json = R"({"title":{"kind":"wText","text":"Same","font":2,"top":20,"left":10},)"
                             R"("bar":{"kind":"wHBar","value":50,"top":100,"left":10,"right":89,"bottom":109}})";
    const Bytes before = render(json);
    capture.clear();
    service->setWidgetText("Other", "missing", EPDGridID::busy);
    // The title exists in busy but not in idle, so this shows that the edit stays within the state
    // it names.
    service->setWidgetText("Other", "title", EPDGridID::idle);
    service->setWidgetPixmap(base64Pgm(8, 8, 0), "missing", EPDGridID::busy);
    service->setWidgetKind(EPDWidgetKind::wNull, "Title", EPDGridID::busy);
    service->setWidgetValue(90, "missing", EPDGridID::busy);
    service->setWidgetTextInAllGrids("Other", "missing");
    EXPECT_EQ(service->redraw(EPDGridID::busy), before);
    EXPECT_EQ(lines(), std::vector<std::string>{});
}

TEST_F(GridRendering, SizesAreTheRenderersAfterAnUpdate)
{
    WidgetInfoTracker& tracker = WidgetInfoTracker::shared();
    // The tracker is shared by the whole process, so it is emptied here and again at the end to
    // keep sizes from passing between tests.
    tracker.clearWidgetSizes(std::nullopt);
    // An update replaces the sizes of its own grid: this entry for grid 2 must vanish, while the
    // next one, for grid 1, must stay.
    tracker.recordWidgetSize("stale", 2, {1, 1});
    tracker.recordWidgetSize("kept", 1, {3, 3});
    render(R"({"title":{"kind":"wText","text":"Hello","font":2,"top":20,"left":10},)"
           R"("bar":{"kind":"wHBar","value":50,"top":100,"left":10,"right":89,"bottom":109}})");
    service->updateWidgetSizes(EPDGridID::busy);
    // Lets the work queued for the main thread run before the sizes are read.
    drainMain();
    for (const char* name : {"title", "bar"}) {
        epd_widget* ew = epd_find_widget(service->ed(), 2, name);
        ASSERT_TRUE(ew) << name;
        const auto size = test::awaitTask(tracker.getWidgetSize(name, 2));
        ASSERT_TRUE(size) << name;
        EXPECT_EQ(*size, (WidgetSize{double(epd_rect_width(ew->ew_geom)), double(epd_rect_height(ew->ew_geom))}))
            << name;
    }
    // Fixed numbers beside the comparison with the renderer: 89 - 10 + 1 = 80 and 109 - 100 + 1 =
    // 10.
    EXPECT_EQ(test::awaitTask(tracker.getWidgetSize("bar", 2)), (WidgetSize{80, 10}));
    EXPECT_FALSE(test::awaitTask(tracker.getWidgetSize("stale", 2)));
    EXPECT_EQ(test::awaitTask(tracker.getWidgetSize("kept", 1)), (WidgetSize{3, 3}));
    tracker.clearWidgetSizes(std::nullopt);
}

// With the stand-in: the device's layouts, one made current, an element's text changed in all
// its grids in JSON and renderer alike; the other layouts keep theirs.
class CurrentLayout : public labeltest::LayoutServiceTest {};

TEST_F(CurrentLayout, TextInAllGridsChangesTheCurrentLayoutsJson)
{
    start();
    auto layouts = loadLayouts();
    auto minimal = std::find_if(layouts.begin(), layouts.end(), [](const auto& l) { return l->name == "minimal"; });
    auto classic = std::find_if(layouts.begin(), layouts.end(), [](const auto& l) { return l->name == "classic"; });
    ASSERT_NE(minimal, layouts.end());
    ASSERT_NE(classic, layouts.end());
    // A copy taken before the edit, because the grids are shared objects that an edit changes in
    // place.
    const std::optional<std::string> classicBefore = (*classic)->grids[2]->layout;
    // Makes minimal the current layout, which is what directs the next call to its JSON as well as
    // to the renderer.
    service->loadLayout(**minimal);
    service->setWidgetTextInAllGrids("Held", "state");
    for (const auto& grid : (*minimal)->grids) {
        SCOPED_TRACE(grid->fileName);
        const EPDJSONValue* text = valueAtKeyPath("state.text", *grid->widgets);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text->stringValue(), "Held");
        ASSERT_TRUE(grid->layout);
        // Decoded again and compared with the tree, since the text and the widgets are held
        // separately and both have to carry the edit.
        auto reread = decodeEPDJSONValue(*grid->layout);
        ASSERT_TRUE(reread);
        EXPECT_EQ(*reread, *grid->widgets);
        // The renderer shows it: rendering the changed grid again gives the same picture.
        const Bytes shown = *service->redraw(grid->gridID);
        EXPECT_EQ(service->render(*grid), shown);
    }
    EXPECT_EQ((*classic)->grids[2]->layout, classicBefore);
}

}  // namespace
