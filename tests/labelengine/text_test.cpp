// Measuring and drawing text and icons with a small font of known glyphs.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>

#include <string>
#include <vector>

#include "labelengine/epd_text.h"
#include "label_fixture.h"

using labeltest::AlignedBytes;
using labeltest::fontBlob;
using labeltest::GlyphSpec;
using labeltest::rows;

namespace {

// Space 3 wide; A 5 x 7 at offset (1, 2) advancing 6; B 4 x 7 at (0, 2) advancing its width, in
// dark grey; line height 10.
std::vector<uint8_t> testFont()
{
    // An advance of 0 stands for the glyph's own width, so B moves on by 4 and the space by 3.
    return fontBlob({GlyphSpec{' ', 3, 0}, GlyphSpec{'A', 5, 7, 1, 2, 6}, GlyphSpec{'B', 4, 7, 0, 2, 0, 1}});
}

// Gives each test a 16 x 24 renderer with the small font in slot 2 and the other slots empty. The
// font bytes are a member, so they stay in place while a test draws with them.
class Text : public ::testing::Test {
protected:
    Text() : r(16, 24), font(testFont()) { EXPECT_EQ(epd_load_font(&r.ed, 2, font.data, font.size), 0); }

    epd_rect extent(const char* text, int id = 2)
    {
        // Only the origin (10, 20) is input; the function has to fill in the far corner.
        epd_rect e{10, 20, 0, 0};
        epd_text_extent(&r.ed, id, text, &e);
        return e;
    }
    std::string row(uint16_t y) { return rows(r.src())[y]; }

    labeltest::Renderer r;
    AlignedBytes font;
};

}  // namespace

TEST_F(Text, ExtentEdgeCases)
{
    // The far corner is the origin plus the furthest column and row reached. "AB" gives 10 + 6 + 4
    // = 20 and 20 + 2 + 7 = 29, while a space reaches the full line height, 20 + 10 = 30. An
    // extent of 0 x 0 ends one before the origin, at (9, 19).
    struct Case {
        const char* what;
        const char* text;
        int id;
        uint16_t x1, y1;
    } cases[] = {
        {"no text: 0 x 0", nullptr, 2, 9, 19},
        {"id outside 0-6", "A", 7, 9, 19},
        {"empty slot", "A", 3, 9, 19},
        {"empty text: 1 x 1", "", 2, 10, 20},
        {"one glyph: offset plus width against advance", "A", 2, 16, 29},
        {"advance 0 is the width", "AB", 2, 20, 29},
        {"a space reaches the line height", "A ", 2, 19, 30},
        {"a trailing line feed adds an empty line", "A\n", 2, 16, 30},
        {"a second line", "A\nB", 2, 16, 39},
        {"carriage return back to x0", "A\rB", 2, 16, 30},
        {"code 8363 is a space", "\xE2\x82\xAB", 2, 13, 30},
        {"code 8364 is a space", "\xE2\x82\xAC", 2, 13, 30},
        {"a missing glyph is a space", "Z", 2, 13, 30},
        {"an invalid sequence ends the text", "A\xC3", 2, 16, 29},
        {"nothing after an invalid byte counts", "A\xFF" "BBBB", 2, 16, 29},
    };
    for (const Case& c : cases) {
        epd_rect e = extent(c.text, c.id);
        EXPECT_EQ(e.x0, 10) << c.what;
        EXPECT_EQ(e.x1, c.x1) << c.what;
        EXPECT_EQ(e.y1, c.y1) << c.what;
    }
}

TEST_F(Text, LineWidthsFromColumnZero)
{
    // Widths are sums of advances: "AB A" is 6 + 4 + 3 + 6 = 19. Text ending in a line feed has a
    // last line of width 0. Unlike in the extent, lines after an invalid sequence still count.
    struct Case {
        const char* text;
        int lines;
        std::vector<uint16_t> widths;
    } cases[] = {
        {nullptr, 0, {}},
        {"", 1, {0}},
        {"A\nBB\n", 3, {6, 8, 0}},
        {"A\xC3\nB", 2, {6, 4}},  // an invalid sequence ends its line only
        {"AB A", 1, {19}},
    };
    for (const Case& c : cases) {
        uint16_t widths[4] = {99, 99, 99, 99};
        EXPECT_EQ(epd_text_lines(&r.ed, 2, c.text, 4, widths), c.lines);
        for (size_t i = 0; i < c.widths.size(); ++i)
            EXPECT_EQ(widths[i], c.widths[i]) << i;
    }
    // With room for one width, all three lines are counted but only the first width is stored.
    uint16_t one[1] = {99};
    EXPECT_EQ(epd_text_lines(&r.ed, 2, "A\nB\nA", 1, one), 3);
    EXPECT_EQ(one[0], 6);
}

TEST(TextLineX, Alignments)
{
    const epd_rect r{10, 0, 29, 0};  // 20 columns
    // Centring halves the spare columns: 10 + (20 - 6) / 2 = 17. Right alignment starts at x1
    // minus the width, 29 - 6 = 23. Lines that are too wide start at x0 when centred and at column
    // 0 when right aligned.
    struct Case {
        const char* what;
        epd_rect r;
        int align;
        uint16_t w;
        int x;
    } cases[] = {
        {"left", r, EPD_ALIGN_LEFT, 6, 10},
        {"centred", r, EPD_ALIGN_CENTER, 6, 17},
        {"centred, wider than the rectangle", r, EPD_ALIGN_CENTER, 30, 10},
        {"right", r, EPD_ALIGN_RIGHT, 6, 23},
        {"right, wider than x1", r, EPD_ALIGN_RIGHT, 40, 0},
        {"right, exactly x1 wide", {0, 0, 12, 0}, EPD_ALIGN_RIGHT, 12, 0},
        {"any other value is left", r, 5, 6, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(epd_text_line_x(c.r, c.align, c.w), c.x) << c.what;
}

TEST_F(Text, DrawingPlacesEachLineAtItsAlignment)
{
    // A begins 1 column in, but at x0 that offset is dropped and the rest of the line moves left
    // with it: from x0 = 2, A fills columns 2 to 6 and B 7 to 10. The centred A starts at column
    // 5, not at x0, so it keeps its offset and its ink begins at 6.
    struct Case {
        const char* what;
        const char* text;
        epd_rect r;
        int align;
        std::vector<std::pair<uint16_t, std::string>> rows;
    } cases[] = {
        {"left: the first offset is left out at x0", "AB", {2, 1, 15, 23}, EPD_ALIGN_LEFT,
         {{2, "3333333333333333"}, {3, "3300000111133333"}, {9, "3300000111133333"}, {10, "3333333333333333"}}},
        {"missing glyphs advance as spaces", "A\xE2\x82\xAC" "B", {2, 1, 15, 23}, EPD_ALIGN_LEFT,
         {{3, "3300000333111133"}}},
        {"two centred lines", "A\nBB", {0, 0, 15, 23}, EPD_ALIGN_CENTER,
         {{2, "3333330000033333"}, {12, "3333111111113333"}}},
        {"right at column 0", "AB", {0, 0, 10, 23}, EPD_ALIGN_RIGHT, {{2, "0000011113333333"}}},
        {"carriage return starts over at x0", "AB\rB", {1, 0, 15, 23}, EPD_ALIGN_LEFT, {{2, "3111101111333333"}}},
    };
    for (const Case& c : cases) {
        epd_pixmap_fill(&r.ed, r.src(), 3);
        epd_draw_text(&r.ed, 2, c.text, c.r, c.align);
        for (const auto& [y, want] : c.rows)
            EXPECT_EQ(row(y), want) << c.what << ", row " << y;
        // Erasing with the same arguments has to turn every drawn pixel white again, which the
        // check of all 24 rows proves.
        epd_erase_text(&r.ed, 2, c.text, c.r, c.align);
        EXPECT_EQ(rows(r.src()), std::vector<std::string>(24, std::string(16, '3'))) << c.what;
    }
    // Nothing for no text, an id outside 0-6 or an empty slot.
    r.src()->pm_changed = 0;
    epd_draw_text(&r.ed, 2, nullptr, {0, 0, 15, 23}, EPD_ALIGN_LEFT);
    epd_draw_text(&r.ed, 9, "A", {0, 0, 15, 23}, EPD_ALIGN_LEFT);
    epd_draw_text(&r.ed, 4, "A", {0, 0, 15, 23}, EPD_ALIGN_LEFT);
    EXPECT_EQ(r.src()->pm_changed, 0u);
}

TEST(Icons, DrawnByNumberWithoutOffsets)
{
    labeltest::Renderer r(8, 6);
    epd_rect e{1, 1, 0, 0};
    epd_icon_extent(&r.ed, 5301, &e);
    EXPECT_EQ(e.x1, 0);  // no icon font: 0 x 0
    epd_draw_icon(&r.ed, 5301, {1, 1, 0, 0});
    EXPECT_EQ(r.src()->pm_changed, 0u);

    // The offsets (2, 2) and the advance 9 are there to be ignored: drawn at (1, 1), the 4 x 3
    // icon fills columns 1 to 4 and rows 1 to 3.
    GlyphSpec ring{5301, 4, 3, 2, 2, 9};
    ring.pts = 22;
    GlyphSpec ro{5353, 2, 2, 0, 0, 0, 1};
    ro.pts = 22;
    AlignedBytes icons(fontBlob({ring, ro}));
    ASSERT_EQ(epd_load_font(&r.ed, 6, icons.data, icons.size), 0);
    epd_icon_extent(&r.ed, 5301, &e);
    EXPECT_EQ(epd_rect_word(e), epd_rect_word(epd_rect{1, 1, 4, 3}));
    e = {3, 3, 0, 0};
    epd_icon_extent(&r.ed, 5302, &e);
    // A missing icon measures 0 x 0, so the far corner lies one before the origin. It does not
    // take the size of a space as a missing letter does.
    EXPECT_EQ(epd_rect_word(e), epd_rect_word(epd_rect{3, 3, 2, 2}));

    epd_draw_icon(&r.ed, 5301, {1, 1, 0, 0});
    epd_draw_icon(&r.ed, 5353, {6, 4, 0, 0});
    // Numbers 10 and 13 are line feed and carriage return in text, but here they are just icons
    // that the font lacks.
    for (uint32_t missing : {5302u, 10u, 13u, 9000u})
        epd_draw_icon(&r.ed, missing, {0, 0, 0, 0});
    EXPECT_EQ(rows(r.src()), (std::vector<std::string>{"33333333", "30000333", "30000333", "30000333",
                                                       "33333311", "33333311"}));
}

namespace {

// Carries the input to the thread and its results back. The test reads the results only after
// joining the thread, so no lock is needed.
struct BigText {
    epd* ed;
    const char* text;
    int lines;
    epd_rect extent;
};

void* measureAndDraw(void* arg)
{
    auto* job = static_cast<BigText*>(arg);
    // With no room for widths, the call only counts the lines.
    job->lines = epd_text_lines(job->ed, 2, job->text, 0, nullptr);
    job->extent = {0, 0, 0, 0};
    epd_text_extent(job->ed, 2, job->text, &job->extent);
    // Centre and right alignment depend on the width of each line, so these two draws also
    // exercise measuring on the small stack.
    epd_draw_text(job->ed, 2, job->text, {0, 0, 15, 23}, EPD_ALIGN_CENTER);
    epd_draw_text(job->ed, 2, job->text, {0, 0, 15, 23}, EPD_ALIGN_RIGHT);
    return nullptr;
}

}  // namespace

TEST_F(Text, AMegabyteOfLinesFitsInA64KiBStack)
{
    std::string text;
    text.reserve(1 << 20);
    // The 100000 lines take 699996 bytes; the resize below fills the rest of the megabyte with one
    // long last line of A's that has no line feed.
    for (int i = 0; i < 100000; ++i)
        text += (i % 3 ? "AB A\xC3\xA9 B\n" : "BA\n");
    text.resize((1 << 20), 'A');
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 100000);

    BigText job{&r.ed, text.c_str(), 0, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Neither the text nor a table of its widths fits in this stack: 100001 widths of 2 bytes
    // alone need about 200 KB.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, measureAndDraw, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    // 100000 line feeds plus the unfinished last line.
    EXPECT_EQ(job.lines, 100001);
    // 100000 lines of height 10 reach row 1000000, so the 16-bit coordinate has to stop at its
    // largest value and not wrap.
    EXPECT_EQ(job.extent.y1, 65535);  // far below the last row a rectangle can name
    EXPECT_GT(job.extent.x1, 0);
}
