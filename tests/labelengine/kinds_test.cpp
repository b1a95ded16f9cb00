// The widget kinds on a real renderer with the committed fonts: what each sizes itself to and
// draws, and the cropping of long texts (also under AddressSanitizer in the sanitizer build).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "labelengine/epd_qr.h"
#include "labelengine/epd_text.h"
#include "renderer_fixture.h"

using labeltest::countColour;
using labeltest::Label;
using labeltest::rectText;
using labeltest::sameRect;

namespace {

class Kinds : public Label {
protected:
    // Loads the grid, shows it and starts, so that the widgets are drawn.
    void show(const std::string& json, int expect = 0)
    {
        ASSERT_EQ(labeltest::loadGridText(ed, 0, json), expect) << testing::PrintToString(lines());
        epd_show_only_grid(ed, 0);
        epd_start(ed);
    }
    int colourAt(uint16_t x, uint16_t y) { return epd_pixmap_get(ed->ed_src_pm, x, y); }
    // Whether glyph code of the icon font is drawn with its top left at (x, y): each of its own
    // pixels is there (its transparent ones are the white background).
    bool glyphAt(uint32_t code, uint16_t x, uint16_t y)
    {
        const epd_pixmap* g = epd_font_glyph(&ed->ed_fonts[EPD_ICON_FONT], code);
        if (!g)
            return false;
        for (uint16_t gy = 0; gy < g->pm_height; ++gy)
            for (uint16_t gx = 0; gx < g->pm_width; ++gx)
                if (epd_pixmap_get(g, gx, gy) != colourAt(uint16_t(x + gx), uint16_t(y + gy)))
                    return false;
        return true;
    }
};

}  // namespace

TEST_F(Kinds, BarSegments)
{
    struct Case {
        int width, value, segments, filled;
    } cases[] = {
        {50, 50, 6, 3},   // rest 2: no segment for it
        {54, 50, 7, 3},   // rest 6: one more; 50 x 7 / 100 = 3
        {54, 100, 7, 7},  //
        {54, 0, 7, 0},    //
        {54, 150, 7, 7},  // cut to 100
        {54, -5, 7, 0},   // cut to 0
        {8, 99, 1, 0},    // 99 x 1 / 100
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " columns, value " + std::to_string(c.value));
        epd_stop(ed);
        epd_free_grid(ed, 0);
        show("{'b':{'kind':'wHBar','left':10,'width':" + std::to_string(c.width) + ",'top':20,'height':10,'value':" +
             std::to_string(c.value) + "}}");
        epd_widget* b = widget("b");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->ew_value, c.value < 0 ? 0 : c.value > 100 ? 100 : c.value);
        int segments = 0, filled = 0;
        for (int i = 0; i < 12; ++i) {
            uint16_t x = uint16_t(10 + 8 * i);
            if (x + 5 >= 10 + c.width || colourAt(x, 20) == 3)
                continue;
            ++segments;
            filled += colourAt(uint16_t(x + 2), 24) == 0;
            EXPECT_EQ(colourAt(uint16_t(x + 2), 24), colourAt(x, 20) == 0 ? 0 : 2) << i;
            EXPECT_EQ(colourAt(uint16_t(x + 6), 24), 3) << i;  // the gap
        }
        EXPECT_EQ(segments, c.segments);
        EXPECT_EQ(filled, c.filled);
    }
}

TEST_F(Kinds, QrCodeScaleTwo)
{
    show("{'q':{'kind':'wCode','text':'quiven','scale':2,'left':30,'top':30}}");
    epd_widget* q = widget("q");
    ASSERT_NE(q, nullptr);
    auto* pic = static_cast<const epd_pixmap*>(q->ew_data);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->pm_width, 42);  // a version-1 symbol of 21 modules
    EXPECT_EQ(pic->pm_height, 42);
    epd_rect extent{};
    q->ew_kind->ewo_size(ed, q, &extent);
    EXPECT_TRUE(sameRect(extent, {0, 0, 42, 42})) << rectText(extent);  // 43 x 43 counted inclusively
    EXPECT_TRUE(sameRect(q->ew_geom, {30, 30, 71, 71})) << rectText(q->ew_geom);

    uint8_t symbol[QR_BUFFER_LEN];
    ASSERT_EQ(qr_encode_text("quiven", symbol), 0);
    ASSERT_EQ(qr_get_size(symbol), 21);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x)
            for (int d : {0, 1})
                ASSERT_EQ(colourAt(uint16_t(30 + 2 * x + d), uint16_t(30 + 2 * y + d)), qr_get_module(symbol, x, y) ? 0 : 3)
                    << x << "," << y;

    epd_stop(ed);
    epd_free_grid(ed, 0);
    take();
    EXPECT_EQ(labeltest::loadGridText(ed, 0, "{'q':{'kind':'wCode','text':'x','scale':0}}"), -1);
    EXPECT_TRUE(logged("invalid scale=0: q"));
    EXPECT_EQ(labeltest::loadGridText(ed, 0, "{'q':{'kind':'wCode'}}"), -1);
    EXPECT_TRUE(logged("no text string defined for qr code: q"));
    EXPECT_EQ(labeltest::loadGridText(ed, 0, "{'q':{'kind':'wCode','text':'x','scale':9}}"), 0);
    EXPECT_TRUE(logged("q: qr code of 21 modules at scale 9 exceeds the label"));
    EXPECT_EQ(widget("q")->ew_data, nullptr);
}

TEST_F(Kinds, RingQuarters)
{
    struct Case {
        int value;
        uint32_t glyphs[4];  // top right, bottom right, bottom left, top left
    } cases[] = {
        {30, {5303, 5304, 5307, 5310}},   // 30 - 26 is below (50 - 26) / 2
        {0, {5301, 5304, 5307, 5310}},    //
        {38, {5303, 5305, 5307, 5310}},   // 38 - 26 reaches 12
        {100, {5303, 5306, 5309, 5312}},  //
        {76, {5303, 5306, 5309, 5310}},   // at the fourth's low end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        epd_stop(ed);
        epd_free_grid(ed, 0);
        show("{'r':{'kind':'wRing','left':20,'top':10,'value':" + std::to_string(c.value) + "}}");
        epd_widget* r = widget("r");
        ASSERT_NE(r, nullptr);
        const epd_pixmap* g = epd_font_glyph(&ed->ed_fonts[EPD_ICON_FONT], 5301);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(epd_rect_width(r->ew_geom), 2 * g->pm_width + 4);
        EXPECT_EQ(epd_rect_height(r->ew_geom), 2 * g->pm_height + 4);
        uint16_t hw = uint16_t((epd_rect_width(r->ew_geom) - 4) / 2), hh = uint16_t((epd_rect_height(r->ew_geom) - 4) / 2);
        uint16_t x0 = r->ew_geom.x0, y0 = r->ew_geom.y0;
        const uint16_t at[4][2] = {{uint16_t(x0 + hw + 4), y0},
                                   {uint16_t(x0 + hw + 4), uint16_t(y0 + hh + 4)},
                                   {x0, uint16_t(y0 + hh + 4)},
                                   {x0, y0}};
        for (int q = 0; q < 4; ++q) {
            EXPECT_TRUE(glyphAt(c.glyphs[q], at[q][0], at[q][1])) << "quarter " << q << " glyph " << c.glyphs[q];
            uint32_t base = 5301 + 3 * uint32_t(q);
            for (uint32_t other = base; other < base + 3; ++other) {
                if (other != c.glyphs[q]) {
                    EXPECT_FALSE(glyphAt(other, at[q][0], at[q][1])) << "quarter " << q << " glyph " << other;
                }
            }
        }
    }
}

TEST_F(Kinds, RectFillAndOutline)
{
    show("{'w':{'kind':'wRect','value':7,'left':0,'right':9,'top':0,'bottom':9,'bg':0},"
         "'o':{'kind':'wRect','value':-1,'left':20,'right':29,'top':0,'bottom':9},"
         "'g':{'kind':'wRect','value':1,'left':40,'right':49,'top':0,'bottom':9,'border':0}}");
    EXPECT_EQ(countColour(ed->ed_src_pm, {0, 0, 9, 9}, 3), 100);  // 7 is white
    EXPECT_EQ(countColour(ed->ed_src_pm, {20, 0, 29, 9}, 0), 36);  // the outline in black
    EXPECT_EQ(colourAt(25, 5), 3);
    EXPECT_EQ(countColour(ed->ed_src_pm, {40, 1, 49, 9}, 1), 90);  // row 0 carries the border
    // The border one pixel outside, but not above row 0: columns 39-50 of rows 0-10.
    EXPECT_EQ(countColour(ed->ed_src_pm, {39, 0, 50, 10}, 0), 12 + 12 + 11 + 11 - 4);
}

TEST_F(Kinds, TimeAtZeroUnderUtc)
{
    const char* tz = std::getenv("TZ");
    std::string saved = tz ? tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    show("{'t':{'kind':'wTime','value':0,'left':0,'top':0},'f':{'kind':'wTime','value':86399,'text':'%H:%M:%S','left':0,'top':60}}");
    epd_widget* t = widget("t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ew_size, 64);
    EXPECT_STREQ(static_cast<const char*>(t->ew_data), "1970-01-01\n12:00AM");
    EXPECT_STREQ(static_cast<const char*>(widget("f")->ew_data), "23:59:59");
    epd_rect e{0, 0, 0, 0};
    epd_text_extent(ed, 2, "1970-01-01\n12:00AM", &e);
    EXPECT_EQ(epd_rect_width(t->ew_geom), e.x1);
    EXPECT_EQ(epd_rect_height(t->ew_geom), e.y1);
    if (tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(Kinds, TextCrop)
{
    const std::string full = "Tessuk-0123456789-ABCDEFGHIJ";  // 28 bytes, far wider than 60 columns
    struct Case {
        const char* what;
        int crop;
        bool loads;
        const char* endsWith;  // of the text drawn
    } cases[] = {
        {"crop 4 keeps the last 4 bytes", 4, true, "...GHIJ"},
        {"crop 0 keeps none", 0, true, "..."},
        {"crop at the length: no head at all", 28, true, "...Tessuk-0123456789-ABCDEFGHIJ"},
        {"crop beyond the length is refused", 29, false, nullptr},
        {"crop -1 leaves the text whole", -1, true, "ABCDEFGHIJ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        epd_stop(ed);
        epd_free_grid(ed, 0);
        take();
        int rc = labeltest::loadGridText(ed, 0, "{'t':{'kind':'wText','left':0,'width':60,'top':0,'text':'" + full +
                                                    "','crop':" + std::to_string(c.crop) + "}}");
        EXPECT_EQ(rc, c.loads ? 0 : -1);
        epd_widget* t = widget("t");
        if (!c.loads) {
            EXPECT_EQ(t, nullptr);
            EXPECT_TRUE(logged("crop: value not in range -1-28: 29"));
            continue;
        }
        ASSERT_NE(t, nullptr);
        std::string text = t->ew_text;
        ASSERT_GE(text.size(), std::string(c.endsWith).size());
        EXPECT_EQ(text.substr(text.size() - std::string(c.endsWith).size()), c.endsWith) << text;
        if (c.crop >= 0 && c.crop < 27) {
            // Cropped until it fits, or down to the shortest form.
            epd_rect e{0, 0, 0, 0};
            epd_text_extent(ed, 2, text.c_str(), &e);
            EXPECT_LE(e.x1, 60) << text;
            size_t dots = text.find("...");
            ASSERT_NE(dots, std::string::npos);
            EXPECT_EQ(text.substr(0, dots), full.substr(0, dots)) << text;
        }
        EXPECT_TRUE(sameRect(t->ew_geom, {0, 0, 59, t->ew_geom.y1}));
    }
    // "crop" counts bytes, so a character of two bytes can be cut in its middle.
    epd_stop(ed);
    epd_free_grid(ed, 0);
    ASSERT_EQ(labeltest::loadGridText(ed, 0, "{'t':{'kind':'wText','left':0,'width':40,'top':0,"
                                             "'text':'W\xC3\xB6rld W\xC3\xB6rld W\xC3\xB6rld \xC3\xB6','crop':1}}"),
              0);
    std::string text = widget("t")->ew_text;
    EXPECT_EQ(text.substr(text.size() - 4), "...\xB6");
}

// A bordered text (a host name, a serial) keeps its ink off its border: the box is a whole line
// high and keeps room inside the border, also for a later text with descenders that the first
// text had none of, and for the text cropped to it.
TEST_F(Kinds, BorderedTextKeepsItsInkInsideTheBox)
{
    show("{'h':{'kind':'wText','text':'HOST','font':'${font.small}','top':54,'left':120,'right':235,'crop':0,'border':0},"
         "'s':{'kind':'wText','text':'QV-0123456789-ABCDEFGHIJKLMNOP','top':90,'left':10,'width':120,'crop':2,'border':0}}");
    for (const char* name : {"h", "s"}) {
        SCOPED_TRACE(name);
        epd_widget* w = widget(name);
        ASSERT_NE(w, nullptr);
        if (name[0] == 'h') {
            epd_update_start(ed, w);
            epd_set_widget_text(ed, w, "gyp-jqy");
            epd_update_done(ed);
        }
        const epd_rect g = w->ew_geom;
        EXPECT_GE(epd_rect_height(g), epd_text_line_height(ed, int(w->ew_font)) + 2 * EPD_TEXT_INSET_Y);
        // What is not paper in a rectangle: ink of any grey, or the border.
        const auto marked = [&](epd_rect r) { return epd_rect_width(r) * epd_rect_height(r) - countColour(ed->ed_src_pm, r, 3); };
        // The border one pixel outside the box is whole and alone there: its 2 (w + h) + 4 pixels.
        const epd_rect border{uint16_t(g.x0 - 1), uint16_t(g.y0 - 1), uint16_t(g.x1 + 1), uint16_t(g.y1 + 1)};
        EXPECT_EQ(marked(border) - marked(g), 2 * (epd_rect_width(g) + epd_rect_height(g)) + 4);
        // The rows and columns of the inset are paper; the ink lies within.
        const epd_rect inner = epd_text_box(w);
        EXPECT_EQ(marked(g), marked(inner));
        EXPECT_GT(marked(inner), 0);
    }
}

TEST_F(Kinds, LogoIconAndNull)
{
    // A 4 x 2 PGM: black, dark, light, white / white x 4; white is left out by the mask below.
    const std::string pgm = std::string("P5\n4 2\n255\n") + std::string("\x00\x40\x80\xff\xff\xff\xff\xff", 8);
    epd_pixmap* pm = epd_pgm_import(vmem_heap, pgm.data(), pgm.size());
    ASSERT_NE(pm, nullptr);
    epd_pixmap_free(vmem_heap, pm);
    static const char kB64[] = "UDUKNCAyCjI1NQoAQID//////w==";  // that PGM in base64
    show(std::string("{'l':{'kind':'wLogo','left':5,'top':5,'data':'") + kB64 + "'},"
         "'i':{'kind':'wIcon','value':5355,'left':100,'top':5},"
         "'x':{'kind':'wIcon','value':9000,'left':150,'top':5,'right':159,'bottom':14},"
         "'n':{'kind':'wNull','left':200,'top':5,'right':209,'bottom':14,'border':1}}");
    epd_widget* l = widget("l");
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(sameRect(l->ew_geom, {5, 5, 8, 6})) << rectText(l->ew_geom);
    EXPECT_EQ(colourAt(5, 5), 0);
    EXPECT_EQ(colourAt(6, 5), 1);
    EXPECT_EQ(colourAt(7, 5), 2);
    const epd_pixmap* alert = epd_font_glyph(&ed->ed_fonts[EPD_ICON_FONT], 5355);
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(sameRect(widget("i")->ew_geom,
                         {100, 5, uint16_t(100 + alert->pm_width - 1), uint16_t(5 + alert->pm_height - 1)}));
    EXPECT_TRUE(sameRect(widget("x")->ew_geom, {150, 5, 159, 14}));
    EXPECT_EQ(countColour(ed->ed_src_pm, {150, 5, 159, 14}, 3), 100);
    EXPECT_EQ(countColour(ed->ed_src_pm, {199, 4, 210, 15}, 1), 44);  // only the border
    take();

    epd_stop(ed);
    epd_free_grid(ed, 0);
    EXPECT_EQ(labeltest::loadGridText(ed, 0, "{'l':{'kind':'wLogo','data':7}}"), -1);
    EXPECT_TRUE(logged("l: failed to load data"));
    EXPECT_EQ(labeltest::loadGridText(ed, 0, "{'l':{'kind':'wLogo','data':'AAAA'}}"), -1);
    EXPECT_TRUE(logged("l: failed to load pixmap data"));
}

TEST_F(Kinds, ProgressBarAndDeclaration)
{
    show("{'p':{'kind':'wPBar','text':'Sync','value':50,'left':10,'right':109,'top':10,'bottom':39},"
         "'d':{'kind':'wDecl','left':5,'top':5,'right':9,'bottom':9}}");
    epd_widget* p = widget("p");
    ASSERT_NE(p, nullptr);
    epd_rect e{10, 10, 0, 0};
    epd_text_extent(ed, 2, "Sync", &e);
    EXPECT_EQ(p->ew_size, 30 - (e.y1 - 10) - 2);
    // The bar's left half is filled, its right half white inside the outline.
    uint16_t mid = uint16_t(39 - p->ew_size / 2);
    EXPECT_EQ(colourAt(30, mid), 0);
    EXPECT_EQ(colourAt(100, mid), 3);
    EXPECT_EQ(colourAt(109, mid), 0);
    EXPECT_TRUE(epd_rect_empty(widget("d")->ew_geom));
}

TEST_F(Kinds, SwitchingKindsLetsTheOldDataGo)
{
    show("{'t':{'kind':'wTime','value':0,'left':0,'top':0}}");
    epd_widget* t = widget("t");
    ASSERT_NE(t->ew_data, nullptr);
    epd_set_widget_kind(ed, t, "wLogo");
    EXPECT_EQ(t->ew_data, nullptr);
    static const char kB64[] = "UDUKNCAyCjI1NQoAQID//////w==";
    epd_set_widget_pixmap(ed, t, kB64, sizeof kB64 - 1);
    ASSERT_NE(t->ew_data, nullptr);
    EXPECT_EQ(colourAt(0, 0), 0);

    epd_set_widget_kind(ed, t, "wTime");
    take();
    epd_set_widget_pixmap(ed, t, kB64, sizeof kB64 - 1);  // no picture kind: refused
    EXPECT_TRUE(logged("t: a wTime widget holds no picture"));
    epd_set_widget_kind(ed, t, "wCode");
    epd_set_widget_text(ed, t, "quiven");
    ASSERT_NE(t->ew_data, nullptr);
    EXPECT_EQ(static_cast<const epd_pixmap*>(t->ew_data)->pm_width, 21);
}
