// Golden pictures of whole label screens: one grid per widget kind, the alignments with a text of
// two lines, cropping, a logo with a transparency mask and a grid with its own declarations, each
// the destination pixmap after a start, exported as PGM and compared byte for byte with
// tests/labelengine/golden/<name>.pgm (committed fonts, UTC, fixed properties). QUIVEN_UPDATE_GOLDENS=1
// rewrites them; a mismatch saves the picture made beside the golden file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "driver/base64.h"
#include "labelengine/epd_pgm.h"
#include "renderer_fixture.h"
#include "support/Golden.h"

namespace {

// A 24 x 16 picture: a black frame, dark and light grey bands and a white middle that its mask
// leaves out, as base64 EpPx text.
std::string maskedLogo()
{
    epd_pixmap* pm = epd_pixmap_alloc(vmem_heap, nullptr, 24, 16, 0, nullptr);
    epd_pixmap_fill(nullptr, pm, 3);
    for (uint16_t y = 0; y < 16; ++y)
        for (uint16_t x = 0; x < 24; ++x) {
            bool frame = x == 0 || y == 0 || x == 23 || y == 15;
            // The frame is tested first, so rows 1 to 3 are dark, 4 to 11 white and 12 to 14 light
            // grey.
            uint8_t c = frame ? 0 : y < 4 ? 1 : y > 11 ? 2 : 3;
            epd_pixmap_set(pm, x, y, c);
        }
    // The encoding below starts at the pixmap's header, so the header fields must have their final
    // values before it.
    pm->pm_changed = 0;
    pm->pm_transp = 1u << 3;
    size_t size = epd_pixmap_size(pm);
    // Base64 gives 4 characters for each 3 bytes begun, and one more byte holds the NUL: 64 bytes
    // would need 66 / 3 * 4 + 1 = 89.
    std::string text((size + 2) / 3 * 4 + 1, '\0');
    base64_encode(pm, size, text.data(), text.size());
    // The NUL is cut off, since the text is joined into the middle of a JSON string.
    text.resize(text.size() - 1);
    epd_pixmap_free(vmem_heap, pm);
    return text;
}

// Holds what would otherwise change a picture from run to run: the time zone and the properties
// that the grids expand. SetUp fixes the zone before the base fixture starts and sets the
// properties once the renderer exists; a test then passes its grid to expectScreen, which loads,
// draws, exports and compares it. TearDown puts the zone back for the tests that follow in the
// same process.
class Golden : public labeltest::Label {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        // The value is copied because the pointer from getenv may no longer hold after setenv;
        // hadTz tells an unset variable from an empty one.
        savedTz = tz ? tz : "";
        hadTz = tz != nullptr;
        setenv("TZ", "UTC", 1);
        // tzset makes the C library take up the changed variable, both here and after the restore.
        tzset();
        Label::SetUp();
        epd_set_prop_string(ed, "qvn.model", "Dorvex");
        epd_set_prop_string(ed, "qvn.sn", "QV0123456789");
        epd_set_prop_string(ed, "qvn.fw", "2.4.1");
        epd_set_prop_string(ed, "qvn.hostname", "studio-mac");
        epd_set_prop_int(ed, "qvn.pct", 62);
    }
    void TearDown() override
    {
        // The base fixture is taken down first, while the zone is still UTC.
        Label::TearDown();
        if (hadTz)
            setenv("TZ", savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // The screen of one grid, compared with its golden picture.
    void expectScreen(const std::string& name, const std::string& json, uint32_t grid = 0)
    {
        // A fatal failure leaves only this function, so a caller that loops goes on with its next
        // case.
        ASSERT_EQ(labeltest::loadGridText(ed, grid, json), 0) << testing::PrintToString(lines());
        // The grid is chosen before the start, so that the first picture drawn already shows this
        // grid alone.
        epd_show_only_grid(ed, grid);
        epd_start(ed);
        std::string pgm = labeltest::pgmOf(ed->ed_dst_pm);
        // One byte for each of 240 x 146 pixels is 35040, and the header of three lines, "P5",
        // "240 146" and "255", adds 3 + 8 + 4 = 15.
        EXPECT_EQ(pgm.size(), 35055u);
        quiven::test::expectGolden(name + ".pgm", pgm);
    }

    std::string savedTz;
    bool hadTz = false;
};

}  // namespace

TEST_F(Golden, OneGridPerKind)
{
    // The grids lean on the properties from SetUp: ${qvn.pct} gives 62 for the bars and the ring,
    // beside fixed values such as 50 and 30. A change to a property there changes several pictures
    // here.
    struct Case {
        const char* name;
        const char* grid;
    } cases[] = {
        {"kind_text", "{'title':{'kind':'wText','text':'${qvn.model}','font':'${font.title}','top':8,'left':8},"
                      "'sn':{'kind':'wText','text':'SN ${qvn.sn}','font':'${font.small}','top':50,'left':8},"
                      "'fw':{'kind':'wText','text':'Firmware ${qvn.fw}','top':80,'left':8,'border':0}}"},
        {"kind_time", "{'t':{'kind':'wTime','value':1700000000,'top':20,'left':20},"
                      "'z':{'kind':'wTime','value':0,'text':'%d %b %Y','font':'${font.small}','top':100,'left':20}}"},
        {"kind_code", "{'q':{'kind':'wCode','text':'https://quiven.example/d/QV0123456789','scale':3,'top':10,'left':10},"
                      "'c':{'kind':'wText','text':'${qvn.sn}','font':'${font.tiny}','top':10,'left':140}}"},
        {"kind_icon", "{'a':{'kind':'wIcon','value':'${icon.alert}','top':20,'left':20},"
                      "'b':{'kind':'wIcon','value':'${icon.usbc}','top':20,'left':80},"
                      "'c':{'kind':'wIcon','value':'${icon.ro}','top':20,'left':140}}"},
        {"kind_hbar", "{'a':{'kind':'wHBar','value':'${qvn.pct}','top':20,'left':10,'width':220,'height':14},"
                      "'b':{'kind':'wHBar','value':50,'top':60,'left':10,'width':54,'height':20}}"},
        {"kind_pbar", "{'p':{'kind':'wPBar','text':'Syncing ${qvn.pct}%','value':'${qvn.pct}','top':30,'left':10,"
                      "'right':229,'bottom':80}}"},
        {"kind_rect", "{'f':{'kind':'wRect','value':1,'top':10,'left':10,'right':79,'bottom':59},"
                      "'o':{'kind':'wRect','top':10,'left':90,'right':159,'bottom':59},"
                      "'w':{'kind':'wRect','value':7,'bg':0,'border':0,'top':70,'left':10,'right':229,'bottom':135},"
                      "'g':{'kind':'wRect','value':2,'top':80,'left':20,'right':60,'bottom':120}}"},
        {"kind_ring", "{'r':{'kind':'wRing','value':'${qvn.pct}','text':'${qvn.pct}%','font':'${font.small}','top':10,"
                      "'left':10},'s':{'kind':'wRing','value':30,'top':10,'left':130}}"},
        {"kind_null", "{'n':{'kind':'wNull','border':1,'bg':0,'top':20,'left':20,'right':100,'bottom':80},"
                      "'m':{'kind':'wNull','border':0,'top':0,'left':120,'right':239,'bottom':145}}"},
    };
    for (const Case& c : cases) {
        // Names the case in failures, since all of them share the same assertions in expectScreen.
        SCOPED_TRACE(c.name);
        // All cases use grid 0 of one renderer, which the case before left started, so it is
        // stopped and the old widgets are freed before the next load. On the first pass the grid
        // has no widgets yet.
        epd_stop(ed);
        epd_free_grid(ed, 0);
        expectScreen(c.name, c.grid);
    }
}

TEST_F(Golden, AlignmentsAndTwoLines)
{
    // The doubled backslash reaches the JSON text as \n, which its parser turns into the line
    // break. The align value 0 of the last widget is the number that ${align.center} expands to.
    expectScreen("align", "{'l':{'kind':'wText','text':'Left','align':'${align.left}','top':4,'left':4,'right':235},"
                          "'c':{'kind':'wText','text':'Centre','align':'${align.center}','top':34,'left':4,'right':235},"
                          "'r':{'kind':'wText','text':'Right','align':'${align.right}','top':64,'left':4,'right':235},"
                          "'two':{'kind':'wText','text':'First line\\nsecond','align':0,'top':94,'font':'${font.small}'}}");
}

TEST_F(Golden, Crop)
{
    // The same overflow is shown with crop 4 and crop 0. The first text expands to
    // "studio-mac-with-a-long-suffix-0123456789", 40 characters for a width of 150; the second has
    // 30 for a width of 120.
    expectScreen("crop", "{'a':{'kind':'wText','text':'${qvn.hostname}-with-a-long-suffix-0123456789','crop':4,"
                         "'top':10,'left':10,'width':150,'border':0},"
                         "'b':{'kind':'wText','text':'QV-0123456789-ABCDEFGHIJKLMNOP','crop':0,'top':60,'left':10,"
                         "'width':120,'border':0}}");
}

TEST_F(Golden, LogoWithATransparencyMask)
{
    std::string logo = maskedLogo();
    // The first logo covers columns 40 to 63 and rows 30 to 45, wholly on the rectangle, so its
    // masked middle must show the rectangle. The second lies to the right of it, on the plain
    // background.
    expectScreen("logo", "{'bg':{'kind':'wRect','value':1,'top':10,'left':10,'right':119,'bottom':79},"
                         "'l':{'kind':'wLogo','data':'" + logo + "','top':30,'left':40},"
                         "'m':{'kind':'wLogo','data':'" + logo + "','top':30,'left':150}}");
}

TEST_F(Golden, DeclarationGrid)
{
    // The names come from two places: brand, slogan and icon.usbc from the grid's own wDecl, which
    // stands last and still serves the widgets before it, and qvn.model from the properties set in
    // SetUp.
    expectScreen("decl",
                 "{'t':{'kind':'wText','text':'${brand} ${qvn.model}','font':'${font.subtitle}','top':10,'left':10},"
                 "'s':{'kind':'wText','text':'${slogan}','font':'${font.small}','top':50,'left':10},"
                 "'i':{'kind':'wIcon','value':'${icon.usbc}','top':90,'left':10},"
                 "'d':{'kind':'wDecl','brand':'quiven','slogan':'Ready to sync','icon':{'usbc':5353}}}",
                 1);
}
