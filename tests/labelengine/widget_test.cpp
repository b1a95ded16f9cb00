// Label widgets on a real renderer: anchoring and the keys' ranges, the widget numbers, showing
// and hiding, finding, walking and changing widgets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "labelengine/epd_text.h"
#include "renderer_fixture.h"

using labeltest::Label;
using labeltest::rectText;
using labeltest::sameRect;

namespace {

using Widgets = Label;

}  // namespace

// Loads small JSON grids into a renderer and checks the widgets that come out, then changes them
// and checks pixels and draw calls. Text goes in through loadGridText, which returns 0 or -1.
// Loaded widgets are looked up by name and share two 64-bit masks in the epd, one for the numbers
// in use and one for hidden widgets. Tests about drawing show one grid and call epd_start before
// they take the count of driver draws, so that only later changes are measured. Pixels are read
// from ed_src_pm.
TEST_F(Widgets, AnchoringAndKeyRanges)
{
    // One element and what loading it must give. Edges are inclusive, so right = left + width - 1:
    // left 10 and width 20 end at column 29, and right 29 with width 20 starts at column 10. A
    // size that runs over the screen is cut: right 5 with width 20 would start at -14 and starts
    // at 0.
    struct Case {
        const char* what;
        const char* element;  // the keys of one "wRect" element
        bool loads;
        // Order is left, top, right, bottom. The logged geometry puts the row first:
        // "(0,10)+(4,9)" is top 0, left 10, bottom 4, right 9. Width 0 at column 0 gives right -1,
        // which shows up as 65535 in 16 bits.
        epd_rect rect;     // when it loads
        const char* log;   // a text logged, when not null
    } cases[] = {
        {"left 10 width 20: columns 10-29", "'left':10,'width':20,'top':0,'height':5", true, {10, 0, 29, 4}, nullptr},
        {"right 29 width 20: the same columns", "'right':29,'width':20,'top':0,'height':5", true, {10, 0, 29, 4},
         nullptr},
        {"right 5 width 20: columns 0-5", "'right':5,'width':20,'top':0,'height':5", true, {0, 0, 5, 4}, nullptr},
        {"top 140 height 20 ends at row 145", "'top':140,'height':20,'left':0,'width':8", true, {0, 140, 7, 145},
         nullptr},
        {"bottom 145 height 6 starts at row 140", "'bottom':145,'height':6,'left':0,'width':8", true,
         {0, 140, 7, 145}, nullptr},
        {"left and right", "'left':3,'right':9,'top':2,'bottom':4", true, {3, 2, 9, 4}, nullptr},
        {"width 0 is an invalid rectangle", "'left':10,'width':0,'top':0,'height':5", false, {},
         "r@0: invalid widget geom: (0,10)+(4,9)"},
        {"width 0 at column 0 runs outside", "'left':0,'width':0,'top':0,'height':5", false, {},
         "r@0: invalid widget geom: (0,0)+(4,65535)"},
        {"bg -1, the default, although below the range", "'bg':-1,'left':1,'right':2,'top':1,'bottom':2", true,
         {1, 1, 2, 2}, nullptr},
        {"bg 4 is out of range", "'bg':4,'left':1,'right':2,'top':1,'bottom':2", false, {},
         "bg: value not in range 0-3: 4"},
        {"left beyond the last column", "'left':240,'right':241", false, {}, "left: value not in range 0-239: 240"},
        {"an integer key of another type", "'top':true,'left':1,'right':2", false, {}, "top: failed to load string"},
        {"a number with letters", "'top':'12px','left':1,'right':2", false, {}, "top: invalid signed integer: 12px"},
        {"hexadecimal in a string", "'top':'0x10','left':1,'right':2,'bottom':'0x11'", true, {1, 16, 2, 17}, nullptr},
        {"an unknown kind", "'kind':'wBlob','left':1,'right':2", false, {}, "r: invalid kind: wBlob"},
        {"a kind of another type", "'kind':7,'left':1,'right':2", false, {}, "r: failed to load kind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case loads a widget named "r" into grid 0, so the one from the case before must go
        // first.
        epd_free_grid(ed, 0);
        take();
        std::string element = c.element;
        // Cases about geometry leave the kind out and get wRect. The last two bring their own
        // kind, and a second key would blur what they test.
        if (element.find("'kind'") == std::string::npos)
            element = "'kind':'wRect'," + element;
        int rc = labeltest::loadGridText(ed, 0, "{'r':{" + element + "}}");
        EXPECT_EQ(rc, c.loads ? 0 : -1);
        // A refused element must leave no widget behind, besides making the load return -1.
        EXPECT_EQ(widget("r") != nullptr, c.loads);
        if (c.loads) {
            EXPECT_TRUE(sameRect(geom("r"), c.rect)) << rectText(geom("r"));
        }
        if (c.log) {
            EXPECT_TRUE(logged(c.log)) << testing::PrintToString(lines());
        }
    }
}

// Widget numbers are shared by all grids of one epd: 40 widgets in grid 0 and 24 in grid 1 use up
// all 64, so a single widget in grid 5 is refused.
TEST_F(Widgets, TheSixtyFifthIsRefusedAndFreedNumbersComeBack)
{
    // Builds a grid of count wNull widgets with consecutive names: grid(40, 2) gives
    // {'w40':{'kind':'wNull'},'w41':{'kind':'wNull'}}.
    auto grid = [](int first, int count) {
        std::string json = "{";
        for (int i = 0; i < count; ++i)
            json += (i ? "," : "") + std::string("'w") + std::to_string(first + i) + "':{'kind':'wNull'}";
        return json + "}";
    };
    ASSERT_EQ(labeltest::loadGridText(ed, 0, grid(0, 40)), 0);
    ASSERT_EQ(labeltest::loadGridText(ed, 1, grid(40, 24)), 0);
    EXPECT_EQ(ed->ed_w_used, ~uint64_t(0));
    take();
    EXPECT_EQ(labeltest::loadGridText(ed, 5, grid(64, 1)), -1);
    EXPECT_TRUE(logged("w64: too many widgets"));
    EXPECT_EQ(widget("w64", 5), nullptr);

    epd_free_grid(ed, 1);
    // Grid 1 held numbers 40 to 63. Freeing it clears those bits and leaves the low 40 of grid 0
    // set.
    EXPECT_EQ(ed->ed_w_used, (uint64_t(1) << 40) - 1);
    EXPECT_EQ(ed->ed_wgids[40], nullptr);
    ASSERT_EQ(labeltest::loadGridText(ed, 5, grid(64, 2)), 0);
    // New widgets take the lowest free numbers, so w64 gets 40 and w65 gets 41. The name has no
    // bearing on the number.
    EXPECT_EQ(widget("w64", 5)->ew_wgid, 40u);
    EXPECT_EQ(widget("w65", 5)->ew_wgid, 41u);
    EXPECT_EQ(ed->ed_wgids[40], widget("w64", 5));
}

// "hide" and "show" set the same bit with opposite meaning. When both are given, "show" decides
// whatever their order in the text, as the last two cases show.
TEST_F(Widgets, HideAndShowKeys)
{
    struct Case {
        const char* keys;
        bool hidden;
    } cases[] = {
        {"", false},
        {"'hide':true", true},
        {"'show':false", true},
        {"'hide':false,'show':false", true},  // "show" is read last and wins
        {"'hide':true,'show':true", false},
        {"'show':true,'hide':true", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        epd_free_grid(ed, 0);
        std::string keys = c.keys;
        // The comma is added only when there are keys, since the empty case would otherwise start
        // the object with a comma.
        ASSERT_EQ(labeltest::loadGridText(ed, 0, "{'w':{" + keys + (keys.empty() ? "" : ",") + "'kind':'wNull'}}"), 0);
        epd_widget* w = widget("w");
        ASSERT_NE(w, nullptr);
        // The hidden state is one bit of ed_w_hide at the widget's number, and epd_widget_visible
        // must agree with it.
        EXPECT_EQ((ed->ed_w_hide >> w->ew_wgid) & 1, c.hidden ? 1u : 0u);
        EXPECT_EQ(epd_widget_visible(ed, w), !c.hidden);
    }
}

TEST_F(Widgets, TheSameTextDrawsNothing)
{
    ASSERT_EQ(labeltest::loadGridText(ed, 0, "{'t':{'kind':'wText','text':'Ready','top':10,'left':10}}"), 0);
    epd_show_only_grid(ed, 0);
    epd_start(ed);
    // Counted after epd_start, so the first drawing of the grid is not taken for an effect of the
    // setter.
    size_t before = driver.draws.size();
    epd_widget* t = widget("t");
    std::string picture = labeltest::pgmOf(ed->ed_src_pm);

    // The setter runs between update start and done, and the draws are counted after done. Setting
    // "Ready" again must leave both the count and the picture alone.
    epd_update_start(ed, t);
    epd_set_widget_text(ed, t, "Ready");
    epd_update_done(ed);
    EXPECT_EQ(driver.draws.size(), before);
    EXPECT_EQ(labeltest::pgmOf(ed->ed_src_pm), picture);

    epd_update_start(ed, t);
    epd_set_widget_text(ed, t, "Busy");
    epd_update_done(ed);
    ASSERT_EQ(driver.draws.size(), before + 1);
    EXPECT_STREQ(t->ew_text, "Busy");
    EXPECT_NE(labeltest::pgmOf(ed->ed_src_pm), picture);
}

TEST_F(Widgets, FindWalkShowAndHide)
{
    ASSERT_EQ(labeltest::loadGridText(ed, 2,
                                      "{'a':{'kind':'wRect','value':0,'left':0,'right':9,'top':0,'bottom':9},"
                                      "'b':{'kind':'wRect','value':1,'left':20,'right':29,'top':0,'bottom':9}}"),
              0);
    EXPECT_EQ(epd_find_widget(ed, 10, "a"), nullptr);
    EXPECT_TRUE(logged("invalid grid id: 10"));
    EXPECT_EQ(epd_find_widget(ed, 2, "c"), nullptr);
    // Names are looked up within one grid: "a" exists in grid 2 but is not found in grid 1.
    EXPECT_EQ(epd_find_widget(ed, 1, "a"), nullptr);

    std::vector<std::string> names;
    // A lambda without captures converts to the plain callback pointer, so the vector travels
    // through the void* argument.
    epd_for_each_widget(
        ed, 2, [](epd*, epd_widget* ew, void* arg) { static_cast<std::vector<std::string>*>(arg)->push_back(ew->ew_name); },
        &names);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(epd_font_alignment(), 64u);

    epd_show_only_grid(ed, 2);
    epd_start(ed);
    epd_widget* a = widget("a", 2);
    // Pixel (5,5) lies inside "a", which covers 0-9 both ways and is filled with its value 0.
    // Hiding turns it to 3, and toggling brings 0 back.
    EXPECT_EQ(epd_pixmap_get(ed->ed_src_pm, 5, 5), 0);
    size_t before = driver.draws.size();
    epd_hide_widget(ed, a);
    EXPECT_EQ(epd_pixmap_get(ed->ed_src_pm, 5, 5), 3);
    ASSERT_EQ(driver.draws.size(), before + 1);
    // Hiding sends one draw limited to the widget's own rectangle.
    EXPECT_TRUE(sameRect(driver.draws.back().r, a->ew_geom));
    epd_hide_widget(ed, a);  // already hidden: nothing
    EXPECT_EQ(driver.draws.size(), before + 1);
    epd_toggle_widget(ed, a);
    EXPECT_EQ(epd_pixmap_get(ed->ed_src_pm, 5, 5), 0);
    EXPECT_EQ(driver.draws.size(), before + 2);
}

TEST_F(Widgets, SettersChangeAndRedraw)
{
    ASSERT_EQ(labeltest::loadGridText(ed, 0, "{'r':{'kind':'wRect','value':0,'left':0,'right':9,'top':0,'bottom':9}}"), 0);
    epd_show_only_grid(ed, 0);
    epd_start(ed);
    epd_widget* r = widget("r");
    // With -1 the rectangle is drawn as an outline, so the corner pixel is checked. With a value
    // of 2 the inside is filled, so the next check looks at (5,5).
    epd_set_widget_int(ed, r, -1);
    EXPECT_EQ(r->ew_value, -1);
    EXPECT_EQ(epd_pixmap_get(ed->ed_src_pm, 0, 0), 0);  // outline
    epd_set_widget_value(ed, r, 2);
    EXPECT_EQ(epd_pixmap_get(ed->ed_src_pm, 5, 5), 2);

    // An unknown kind leaves the widget as it was. A known one must change the stored name and the
    // kind pointer together.
    epd_set_widget_kind(ed, r, "wNope");
    EXPECT_STREQ(r->ew_kind_name, "wRect");
    epd_set_widget_kind(ed, r, "wIcon");
    EXPECT_STREQ(r->ew_kind_name, "wIcon");
    EXPECT_EQ(r->ew_kind, epd_widget_kind("wIcon", nullptr));
}
