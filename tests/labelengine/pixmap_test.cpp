// EpPx pixmaps: sizes, allocation from samples, the check, base64 decoding, clip and the block
// operations with their changed-colour masks.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "driver/base64.h"
#include "labelengine/epd_pgm.h"
#include "labelengine/epd_pixmap.h"
#include "label_fixture.h"
#include "support/LogCapture.h"

using labeltest::rows;

namespace {

std::string base64(const void* bytes, size_t count)
{
    // Every started group of 3 bytes takes 4 characters, and one more byte is for the terminator,
    // which the resize drops again: 12 bytes need a buffer of 17 and give 16 characters.
    std::string out((count + 2) / 3 * 4 + 1, '\0');
    EXPECT_EQ(base64_encode(bytes, count, out.data(), out.size()), 0);
    out.resize(out.size() - 1);
    return out;
}

// A width x height pixmap whose pixel i has colour i % 4.
epd_pixmap* ramp(uint16_t width, uint16_t height)
{
    epd_pixmap* pm = epd_pixmap_alloc(vmem_heap, nullptr, width, height, 0, nullptr);
    // The count runs on across the rows, so a row starts where the one before stopped: at width 5
    // the rows begin with 0, 1 and 2. This makes a shifted or misplaced row visible.
    for (uint16_t y = 0; y < height; ++y)
        for (uint16_t x = 0; x < width; ++x)
            epd_pixmap_set(pm, x, y, uint8_t((y * width + x) % 4));
    // Setting the pixels has marked their colours as changed; the tests start from an empty mask.
    pm->pm_changed = 0;
    return pm;
}

using Pixmap = LogCapture;

}  // namespace

TEST_F(Pixmap, SizesRoundUpToWholeBlocksOf64)
{
    // A header of 64 bytes is followed by the pixels at 2 bits each, packed without padding at the
    // row ends and rounded up to 64 bytes. 17 x 15 = 255 pixels still fit one block of 256, 17 x
    // 16 = 272 need a second. 240 x 146 pixels take 8760 bytes, rounded to 8768, and 8832 with the
    // header.
    struct Case {
        uint16_t width, height;
        size_t size;
    } cases[] = {
        {0, 0, 64}, {5, 0, 64}, {1, 1, 128}, {16, 16, 128}, {17, 15, 128}, {17, 16, 192}, {240, 146, 8832},
    };
    for (const Case& c : cases) {
        epd_pixmap* pm = epd_pixmap_alloc(vmem_heap, nullptr, c.width, c.height, 0, nullptr);
        ASSERT_NE(pm, nullptr);
        EXPECT_EQ(epd_pixmap_size(pm), c.size) << c.width << " x " << c.height;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pm) % 64, 0u);
        EXPECT_EQ(std::memcmp(pm->pm_magic, "EpPx", 4), 0);
        EXPECT_EQ(pm->pm_depth, 2);
        // Runs to the end of the last block, so the unused bits behind the last pixel must be zero
        // too.
        for (size_t i = sizeof(epd_pixmap); i < c.size; ++i)
            ASSERT_EQ(reinterpret_cast<uint8_t*>(pm)[i], 0) << "a new pixmap is black";
        epd_pixmap_free(vmem_heap, pm);
    }
    // Null is accepted by both calls: it has size 0, and freeing it does nothing.
    EXPECT_EQ(epd_pixmap_size(nullptr), 0u);
    epd_pixmap_free(vmem_heap, nullptr);
}

TEST_F(Pixmap, SamplesOfEveryDepthBecomeColours)
{
    const uint8_t thresholds[4] = {10, 50, 100, 200};
    // Samples are packed from the high bit down: 0b10110000 at depth 1 reads 1, 0, 1, 1. At depth
    // 4 the bytes 0xFE 0x70 are 15, 14, 7, 0 and shift to 3, 3, 1, 0. With thresholds the colour
    // is the index of the highest one reached: 199 stops at 100, index 2, while 5 is below even
    // the first and still gives 0.
    struct Case {
        const char* what;
        uint8_t depth;
        std::vector<uint8_t> samples;
        const uint8_t* thresholds;
        std::string colours;  // four pixels
    } cases[] = {
        {"depth 0 is black", 0, {0xFF}, nullptr, "0000"},
        {"depth 1: 0 black, 1 white", 1, {0b10110000}, nullptr, "3033"},
        {"depth 2 keeps the sample", 2, {0b00011011}, nullptr, "0123"},
        {"depth 4 shifts by 2, 15 is white", 4, {0xFE, 0x70}, nullptr, "3310"},
        {"depth 8 shifts by 6, 255 is white", 8, {255, 254, 128, 63}, nullptr, "3320"},
        {"thresholds pick the highest reached", 8, {5, 50, 199, 200}, thresholds, "0123"},
    };
    for (const Case& c : cases) {
        epd_pixmap* pm = epd_pixmap_alloc(vmem_heap, c.samples.data(), 4, 1, c.depth, c.thresholds);
        ASSERT_NE(pm, nullptr) << c.what;
        EXPECT_EQ(rows(pm)[0], c.colours) << c.what;
        // Building a pixmap from samples is not a change, unlike setting or filling its pixels.
        EXPECT_EQ(pm->pm_changed, 0u) << c.what;
        epd_pixmap_free(vmem_heap, pm);
    }
    for (uint8_t depth : {3, 5, 6, 7, 9, 16})
        EXPECT_EQ(epd_pixmap_alloc(vmem_heap, nullptr, 1, 1, depth, nullptr), nullptr);
    EXPECT_EQ(lines(), (std::vector<std::string>{"invalid pixmap depth: 3", "invalid pixmap depth: 5",
                                                 "invalid pixmap depth: 6", "invalid pixmap depth: 7",
                                                 "invalid pixmap depth: 9", "invalid pixmap depth: 16"}));
}

TEST_F(Pixmap, CheckRefusesInItsOrder)
{
    epd_pixmap* valid = ramp(3, 3);  // 128 bytes
    std::vector<uint8_t> good(reinterpret_cast<uint8_t*>(valid), reinterpret_cast<uint8_t*>(valid) + 128);
    epd_pixmap_free(vmem_heap, valid);
    // Each variant alters its own copy of the valid bytes, so the cases do not affect one another.
    auto variant = [&](auto change) {
        std::vector<uint8_t> b = good;
        change(reinterpret_cast<epd_pixmap*>(b.data()));
        return b;
    };
    auto badMagic = [](epd_pixmap* p) { p->pm_magic[3] = 'y'; };
    auto badDepth = [](epd_pixmap* p) { p->pm_depth = 4; };
    auto badMagicAndDepth = [](epd_pixmap* p) {
        p->pm_magic[0] = 'X';
        p->pm_depth = 8;
    };
    // Where a case breaks two rules, the message tells which is checked first: room for the
    // 64-byte header, then the magic, then the size worked out from the header, then the depth.
    // The count must equal that size exactly, as the case with 64 bytes too many shows.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t count;
        const char* message;  // null: valid
    } cases[] = {
        {"valid", good, 128, nullptr},
        {"short, even with another magic", variant(badMagic), 63, "bad pixmap size: 63"},
        {"magic before size", variant(badMagic), 64, "bad pixmap data: not a pixmap"},
        {"magic before depth", variant(badMagicAndDepth), 128, "bad pixmap data: not a pixmap"},
        {"size before depth", variant(badDepth), 64, "bad pixmap size: 64"},
        {"count above the header's size", good, 128 + 64, "bad pixmap size: 192"},
        {"depth", variant(badDepth), 128, "bad pixmap depth: 4"},
    };
    for (Case& c : cases) {
        // The buffer grows to the claimed count, so the check never gets a count beyond real
        // memory. It is not shrunk for the short counts.
        c.bytes.resize(c.count < c.bytes.size() ? c.bytes.size() : c.count);
        epd_pixmap* pm = epd_pixmap_check(c.bytes.data(), c.count);
        if (!c.message) {
            // The check returns the caller's own buffer seen as a pixmap, not a copy, so there is
            // nothing to free here.
            EXPECT_EQ(pm, reinterpret_cast<epd_pixmap*>(c.bytes.data())) << c.what;
            EXPECT_TRUE(take().empty()) << c.what;
        } else {
            EXPECT_EQ(pm, nullptr) << c.what;
            EXPECT_EQ(take(), std::vector<std::string>{c.message}) << c.what;
        }
    }
}

TEST_F(Pixmap, DecodesBase64OfAPixmapOrAPgm)
{
    epd_pixmap* pm = ramp(7, 5);
    // A header field other than the default, so that the byte comparison below also shows that the
    // header survives.
    pm->pm_transp = 1u << 3;
    std::string text = base64(pm, epd_pixmap_size(pm));
    epd_pixmap* back = epd_pixmap_decode(vmem_heap, text.data(), text.size());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(back) % 64, 0u);
    // The decoded copy equals the original in every byte, header and padding included.
    EXPECT_EQ(std::memcmp(back, pm, epd_pixmap_size(pm)), 0);
    epd_pixmap_free(vmem_heap, back);

    std::string pgm(epd_pgm_export(pm, nullptr, 0), '\0');
    epd_pgm_export(pm, pgm.data(), pgm.size());
    text = base64(pgm.data(), pgm.size());
    back = epd_pixmap_decode(vmem_heap, text.data(), text.size());
    ASSERT_NE(back, nullptr);
    // A PGM carries only the picture, so this way back only the colours can be compared, not the
    // header.
    EXPECT_EQ(rows(back), rows(pm));
    epd_pixmap_free(vmem_heap, back);
    epd_pixmap_free(vmem_heap, pm);
    EXPECT_TRUE(lines().empty());
}

TEST_F(Pixmap, DecodeRefusals)
{
    epd_pixmap* pm = ramp(240, 146);
    std::string text = base64(pm, epd_pixmap_size(pm));
    epd_pixmap_free(vmem_heap, pm);
    std::string broken;
    for (size_t i = 0; i < text.size(); i += 76)
        broken += text.substr(i, 76) + "\n";
    // The expected size follows from the text length with its line breaks: 11776 characters and
    // 155 newlines make 11931, and 11931 / 4 * 3 is 8946 in whole numbers, where the header asks
    // for 8832.
    const size_t brokenSize = broken.size() / 4 * 3;
    // Fewer than four bytes cannot hold the magic and are refused at once. Four bytes with another
    // magic go to the PGM reader, which complains about the missing width before it looks at the
    // tag.
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> messages;
    } cases[] = {
        {"empty", "", {"decoded buffer is not a pixmap"}},
        {"three bytes", "QUJD", {"decoded buffer is not a pixmap"}},
        {"padding counts", "QUI=", {"decoded buffer is not a pixmap"}},
        {"four bytes go on to the pgm reader", "QUJDRA==", {"missing or invalid pgm.width"}},
        {"line breaks count in the size", broken, {"bad pixmap size: " + std::to_string(brokenSize)}},
        {"not base64", "P5 1 1 255 x", {"failed to decode pixmap buffer"}},
        {"not a P5 image", base64("P6 1 1 255\n\1", 12), {"invalid pgm.tag: P6"}},
        {"a bad pgm", base64("P5 2 2 255\n\1\2\3", 14), {"invalid pgm.data: need 4 bytes, have 3 bytes"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(epd_pixmap_decode(vmem_heap, c.text.data(), c.text.size()), nullptr) << c.what;
        EXPECT_EQ(take(), c.messages) << c.what;
    }
    // A null text gives null, even with a length above 0.
    EXPECT_EQ(epd_pixmap_decode(vmem_heap, nullptr, 12), nullptr);
}

TEST_F(Pixmap, PixelsOutsideAreIgnoredAndReadAsNone)
{
    epd_pixmap* pm = epd_pixmap_alloc(vmem_heap, nullptr, 3, 2, 0, nullptr);
    struct Case {
        uint16_t x, y;
    } outside[] = {{3, 0}, {0, 2}, {3, 2}, {65535, 65535}};
    // Rows are packed, so without the bounds check column 3 of row 0 would be the first pixel of
    // row 1.
    for (const Case& c : outside) {
        epd_pixmap_set(pm, c.x, c.y, 3);
        EXPECT_EQ(epd_pixmap_get(pm, c.x, c.y), -1) << c.x << "," << c.y;
    }
    EXPECT_EQ(pm->pm_changed, 0u);
    epd_pixmap_set(pm, 2, 1, 0);  // already black
    EXPECT_EQ(pm->pm_changed, 0u);
    // Only the new colour's bit is set; the black that was replaced leaves no mark.
    epd_pixmap_set(pm, 2, 1, 2);
    EXPECT_EQ(pm->pm_changed, 1u << 2);
    EXPECT_EQ(rows(pm), (std::vector<std::string>{"000", "002"}));
    epd_pixmap_free(vmem_heap, pm);
}

TEST_F(Pixmap, FillAndCopyMarkAllFourColoursAndInvertMirrorsTheMask)
{
    epd_pixmap* pm = epd_pixmap_alloc(vmem_heap, nullptr, 5, 3, 0, nullptr);
    epd_pixmap_fill(nullptr, pm, 0);  // the colour it already has
    // Unlike setting a single pixel, a fill does not compare with what was there: all four bits
    // are set even if no pixel changes.
    EXPECT_EQ(pm->pm_changed, 0xFu);
    epd_pixmap_fill(nullptr, pm, 2);
    EXPECT_EQ(rows(pm), (std::vector<std::string>(3, "22222")));

    epd_pixmap* src = ramp(5, 3);
    epd_pixmap* dst = epd_pixmap_alloc(vmem_heap, nullptr, 5, 3, 0, nullptr);
    epd_pixmap_copy(nullptr, src, dst);
    EXPECT_EQ(dst->pm_changed, 0xFu);
    EXPECT_EQ(rows(dst), rows(src));

    // A smaller destination takes only its own blocks.
    epd_pixmap* small = epd_pixmap_alloc(vmem_heap, nullptr, 2, 2, 0, nullptr);
    epd_pixmap_copy(nullptr, src, small);
    // The copy takes the packed pixels in their order, not the top left corner of the picture,
    // which would be "01" over "12".
    EXPECT_EQ(rows(small), (std::vector<std::string>{"01", "23"}));

    // Colour c becomes 3 - c, so bit c of the mask moves to bit 3 - c: 0xB, colours 0, 1 and 3,
    // becomes 0xD, colours 3, 2 and 0.
    struct Case {
        uint32_t before, after;
    } masks[] = {{0x0, 0x0}, {0x1, 0x8}, {0x2, 0x4}, {0x6, 0x6}, {0x3, 0xC}, {0xF, 0xF}, {0xB, 0xD}};
    for (const Case& c : masks) {
        // Only the mask is set anew for each case; the pixels keep being inverted, which the check
        // after the loop relies on.
        dst->pm_changed = c.before;
        epd_pixmap_invert(nullptr, dst);
        EXPECT_EQ(dst->pm_changed, c.after) << c.before;
    }
    // Seven inversions: every colour c is now 3 - c.
    EXPECT_EQ(rows(dst), (std::vector<std::string>{"32103", "21032", "10321"}));
    for (epd_pixmap* p : {pm, src, dst, small})
        epd_pixmap_free(vmem_heap, p);
}

TEST_F(Pixmap, ClipTakesThePartAndTheGlyphFields)
{
    epd_pixmap* src = ramp(6, 4);
    src->pm_pts = 14;
    src->pm_changed = 0x5;
    src->pm_line = 17;
    src->pm_base = 13;
    src->pm_transp = 0x8;
    src->pm_code = 65;
    src->pm_xoff = 2;
    src->pm_adv = 9;
    // Both corners belong to the rectangle: columns 1 to 5 of rows 2 and 3. Row 2 starts with
    // pixel 2 x 6 + 1 = 13, colour 1.
    epd_pixmap* part = epd_pixmap_clip(vmem_heap, src, {1, 2, 5, 3});
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(rows(part), (std::vector<std::string>{"12301", "30123"}));
    EXPECT_EQ(part->pm_pts, 14);
    EXPECT_EQ(part->pm_changed, 0x5u);
    EXPECT_EQ(part->pm_line, 17);
    EXPECT_EQ(part->pm_base, 13);
    EXPECT_EQ(part->pm_transp, 0x8u);
    // The code, the offset and the advance start at 0 in the part, while point size, line, base
    // and the two colour masks are taken over.
    EXPECT_EQ(part->pm_code, 0);
    EXPECT_EQ(part->pm_xoff, 0);
    EXPECT_EQ(part->pm_adv, 0);
    epd_pixmap_free(vmem_heap, part);

    // Clipping refuses a rectangle that does not fit instead of cutting it down, as filling a
    // rectangle does. In the last case 65535 - 0 + 1 is 0 in 16 bits, so a test of the width alone
    // would let it through.
    struct Case {
        const char* what;
        epd_rect r;
    } refused[] = {
        {"one column too wide", {1, 0, 6, 3}},
        {"one row too tall", {0, 1, 5, 4}},
        {"right before left", {3, 0, 2, 3}},
        {"bottom before top", {0, 3, 5, 2}},
        {"a 16-bit width that wraps to 0", {0, 0, 65535, 0}},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(epd_pixmap_clip(vmem_heap, src, c.r), nullptr) << c.what;
        EXPECT_EQ(take(), std::vector<std::string>{"invalid clip geom for src pixmap"}) << c.what;
    }
    epd_pixmap_free(vmem_heap, src);
}

TEST_F(Pixmap, FillRectClipsToThePixmap)
{
    // Both corners are filled, and what lies outside is dropped without a message: {2, 1, 9,
    // 65535} leaves columns 2 and 3 of rows 1 and 2. A rectangle that starts at or beyond the
    // width or height changes nothing.
    struct Case {
        const char* what;
        epd_rect r;
        std::vector<std::string> rows;
    } cases[] = {
        {"inside", {1, 1, 2, 1}, {"3333", "3003", "3333"}},
        {"clipped right and below", {2, 1, 9, 65535}, {"3333", "3300", "3300"}},
        {"x0 at the width", {4, 0, 9, 2}, {"3333", "3333", "3333"}},
        {"y0 below the last row", {0, 3, 3, 9}, {"3333", "3333", "3333"}},
    };
    for (const Case& c : cases) {
        epd_pixmap* pm = epd_pixmap_alloc(vmem_heap, nullptr, 4, 3, 0, nullptr);
        epd_pixmap_fill(nullptr, pm, 3);
        epd_pixmap_fill_rect(pm, c.r, 0);
        EXPECT_EQ(rows(pm), c.rows) << c.what;
        epd_pixmap_free(vmem_heap, pm);
    }
    // With height 0 there is no last row to clip to: height - 1 in 16 bits would be 65535. The
    // block is the bare header, so a pixel written here would land behind it.
    epd_pixmap* none = epd_pixmap_alloc(vmem_heap, nullptr, 4, 0, 0, nullptr);
    epd_pixmap_fill_rect(none, {0, 0, 3, 65535}, 0);  // no rows: nothing to do
    epd_pixmap_free(vmem_heap, none);
}
