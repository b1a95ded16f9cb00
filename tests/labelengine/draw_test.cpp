// Rectangles and the raster primitives on the renderer's source pixmap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "labelengine/epd_draw.h"
#include "labelengine/epd_rect.h"
#include "label_fixture.h"

using labeltest::Renderer;
using labeltest::rows;

// Checks the rectangle helpers on literal corners, then the raster calls by drawing into a
// Renderer and reading its source pixmap back. rows() gives one string per pixel row and one digit
// per pixel, the colour. A new renderer's source reads as 3 throughout, so an expected row shows
// exactly which pixels a call changed. Each drawing case builds its own renderer, so no case sees
// the pixels of another.
TEST(Rect, TestsAndTheBoundingBox)
{
    EXPECT_EQ(sizeof(epd_rect), 8u);
    EXPECT_EQ(alignof(epd_rect), 8u);
    // Corners are inclusive, so the width is x1 - x0 + 1: here 2 - 3 + 1 = 0.
    EXPECT_EQ(epd_rect_width({3, 0, 2, 0}), 0);
    EXPECT_EQ(epd_rect_width({0, 0, 65535, 0}), 0);  // 16-bit arithmetic
    EXPECT_EQ(epd_rect_height({0, 4, 0, 9}), 6);

    // Sharing the single pixel (9, 9) counts as overlap because corners are inclusive, while
    // starting at column or row 10 does not. The all-zero rectangle is one valid pixel here, not
    // an empty one.
    struct Case {
        epd_rect a, b;
        bool valid, overlap, contains;  // valid of a; a overlaps b; a contains b
    } cases[] = {
        {{0, 0, 9, 9}, {2, 2, 3, 3}, true, true, true},
        {{0, 0, 9, 9}, {9, 9, 12, 12}, true, true, false},
        {{0, 0, 9, 9}, {10, 0, 12, 9}, true, false, false},
        {{0, 0, 9, 9}, {0, 10, 9, 12}, true, false, false},
        {{5, 5, 4, 9}, {0, 0, 1, 1}, false, false, false},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, true, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(epd_rect_valid(c.a), c.valid);
        EXPECT_EQ(epd_rect_overlap(c.a, c.b), c.overlap);
        // Overlap must not depend on the order of its operands; containment does, so it is asked
        // one way only.
        EXPECT_EQ(epd_rect_overlap(c.b, c.a), c.overlap);
        EXPECT_EQ(epd_rect_contains(c.a, c.b), c.contains);
    }

    // A box grows from the empty rectangle, whichever operand it is.
    epd_rect box{};
    epd_rect first{10, 20, 30, 40}, second{5, 25, 12, 60};
    // box is operand and result at once, and only then does all-zero count as empty: the result is
    // first, not {0, 0, 30, 40}.
    epd_rect_union(&box, &first, &box);
    EXPECT_EQ(epd_rect_word(box), epd_rect_word(first));
    epd_rect_union(&second, &box, &box);
    EXPECT_EQ(epd_rect_word(box), epd_rect_word(epd_rect{5, 20, 30, 60}));
    epd_rect empty{}, out{};
    epd_rect_union(&first, &empty, &empty);
    EXPECT_EQ(epd_rect_word(empty), epd_rect_word(first));
    // Into a third rectangle the empty operand is the point (0, 0).
    epd_rect none{};
    epd_rect_union(&none, &first, &out);
    EXPECT_EQ(epd_rect_word(out), epd_rect_word(epd_rect{0, 0, 30, 40}));
}

TEST(Draw, RectanglesLinesAndCheckers)
{
    // Reversed corners are put in order, so columns 3 to 1 fill 1 to 3. Clipping drops the edges
    // that fall outside instead of moving them to the border. The checker follows x + y of the
    // pixmap, not the rectangle's corner: starting at column 1, pixel (1, 0) stays 3 and (2, 0)
    // becomes 0.
    struct Case {
        const char* what;
        void (*draw)(epd*, epd_rect, uint8_t);
        epd_rect r;
        std::vector<std::string> rows;
    } cases[] = {
        {"fill", epd_fill_rect, {1, 1, 3, 2}, {"33333", "30003", "30003", "33333"}},
        {"fill with its columns reversed", epd_fill_rect, {3, 1, 1, 1}, {"33333", "30003", "33333", "33333"}},
        {"fill clipped", epd_fill_rect, {3, 2, 65535, 65535}, {"33333", "33333", "33300", "33300"}},
        {"outline", epd_draw_rect, {0, 0, 4, 3}, {"00000", "03330", "03330", "00000"}},
        {"outline of reversed corners", epd_draw_rect, {4, 3, 0, 0}, {"00000", "03330", "03330", "00000"}},
        {"outline clipped", epd_draw_rect, {2, 1, 9, 9}, {"33333", "33000", "33033", "33033"}},
        {"checker", epd_fill_checker, {0, 0, 4, 3}, {"03030", "30303", "03030", "30303"}},
        {"checker from an odd column", epd_fill_checker, {1, 0, 4, 1}, {"33030", "30303", "33333", "33333"}},
    };
    for (const Case& c : cases) {
        Renderer r(5, 4);
        c.draw(&r.ed, c.r, 0);
        EXPECT_EQ(rows(r.src()), c.rows) << c.what;
    }
}

TEST(Draw, PixmapsHonourTransparencyAndClip)
{
    // 3 x 2: colours 0 1 2 / 3 0 1, with colour 1 transparent.
    epd_pixmap* pic = epd_pixmap_alloc(vmem_heap, nullptr, 3, 2, 0, nullptr);
    const uint8_t colours[] = {0, 1, 2, 3, 0, 1};
    for (uint16_t i = 0; i < 6; ++i)
        epd_pixmap_set(pic, i % 3, i / 3, colours[i]);
    // The mask holds one bit per colour, so bit 1 leaves out the pixels of colour 1.
    pic->pm_transp = 1u << 1;

    // Only the first corner places the picture; its size comes from the pixmap, which is why the
    // second corner can stay 0.
    struct Case {
        const char* what;
        epd_rect at;
        std::vector<std::string> drawn, erased;
    } cases[] = {
        {"inside", {1, 1, 0, 0}, {"3333", "3032", "3303", "3333"}, {"3333", "3333", "3333", "3333"}},
        {"cut at the right and the bottom", {2, 3, 0, 0}, {"3333", "3333", "3333", "3303"}, {"3333", "3333", "3333", "3333"}},
        {"at the width", {4, 0, 0, 0}, {"3333", "3333", "3333", "3333"}, {"3333", "3333", "3333", "3333"}},
        {"at the height", {0, 4, 0, 0}, {"3333", "3333", "3333", "3333"}, {"3333", "3333", "3333", "3333"}},
    };
    for (const Case& c : cases) {
        Renderer r(4, 4);
        epd_draw_pixmap(&r.ed, pic, c.at);
        EXPECT_EQ(rows(r.src()), c.drawn) << c.what;
        // Erasing follows the drawing on the same renderer, so all rows must return to 3.
        epd_erase_pixmap(&r.ed, pic, c.at);
        EXPECT_EQ(rows(r.src()), c.erased) << c.what;
    }

    // Erasing writes the background only where the picture is drawn.
    Renderer r(4, 4);
    // A ground of 1 tells erased pixels from untouched ones: the top row 0 1 2 becomes 3 1 3, and
    // column 3 lies beyond the picture.
    epd_fill_rect(&r.ed, {0, 0, 3, 3}, 1);
    epd_erase_pixmap(&r.ed, pic, {0, 0, 0, 0});
    EXPECT_EQ(rows(r.src()), (std::vector<std::string>{"3131", "3311", "1111", "1111"}));
    epd_pixmap_free(vmem_heap, pic);
}
