// Font blobs: the loader's refusals, its index and the slot it leaves, unloading and the walk
// over the glyphs.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "labelengine/epd_font.h"
#include "labelengine/epd_text.h"
#include "label_fixture.h"
#include "support/LogCapture.h"

using labeltest::AlignedBytes;
using labeltest::fontBlob;
using labeltest::GlyphSpec;

namespace {

using Font = LogCapture;

const GlyphSpec kA{'A', 5, 7, 1, 2, 6};

int textWidth(labeltest::Renderer& r, int id, const char* text)
{
    epd_rect e{0, 0, 0, 0};
    epd_text_extent(&r.ed, id, text, &e);
    return e.x1;
}

}  // namespace

TEST_F(Font, RefusalsNameTheirCause)
{
    labeltest::Renderer r(8, 8);
    GlyphSpec noSize = kA;
    noSize.pts = 0;
    GlyphSpec otherSize{'B', 4, 7};
    otherSize.pts = 12;
    GlyphSpec noCode{0, 4, 7};
    GlyphSpec big{'C', 10, 10};  // 128 bytes

    std::vector<uint8_t> trailing = fontBlob({kA});
    trailing.resize(trailing.size() + 32);
    std::vector<uint8_t> bigHeader = fontBlob({big});
    bigHeader.resize(64);  // its pixels are missing
    std::vector<uint8_t> shifted(16);
    for (uint8_t b : fontBlob({kA}))
        shifted.push_back(b);

    struct Case {
        const char* what;
        int id;
        std::vector<uint8_t> blob;
        size_t offset;    // where the blob starts in the bytes
        long length;      // -1: the blob's size
        bool nullBlob;
        std::string message;
    } cases[] = {
        {"id above 6", 7, fontBlob({kA}), 0, -1, false, "invalid font id: 7"},
        {"negative id", -1, fontBlob({kA}), 0, -1, false, "invalid font id: -1"},
        {"no blob", 2, {}, 0, 0, true, "no data for font id: 2"},
        {"below one header", 2, fontBlob({kA}), 0, 63, false, "font too small: len=63"},
        {"above 65535 records", 2, fontBlob({kA}), 0, 4194241, false, "font too large: len=4194241"},
        {"first point size 0", 2, fontBlob({noSize}), 0, -1, false, "font size not defined: 2"},
        {"not on a 64-byte boundary", 2, shifted, 16, -1, false, "font misaligned at off=0: 2"},
        {"bytes after the last record", 2, trailing, 0, -1, false, "font truncated at off=128: 2"},
        {"a record running past the blob", 2, bigHeader, 0, -1, false, "font truncated at off=0: 2"},
        {"code 0", 2, fontBlob({kA, noCode}), 0, -1, false, "font mismatched at code=0 font=14: 2"},
    };
    for (const Case& c : cases) {
        AlignedBytes bytes(c.blob);
        size_t length = c.length < 0 ? c.blob.size() - c.offset : size_t(c.length);
        EXPECT_EQ(epd_load_font(&r.ed, c.id, c.nullBlob ? nullptr : bytes.data + c.offset, length), -1) << c.what;
        EXPECT_EQ(take(), std::vector<std::string>{c.message}) << c.what;
        epd_unload_font(&r.ed, c.id);
    }

    // Another point size stops the walk; the glyphs before it stay usable.
    AlignedBytes mixed(fontBlob({kA, otherSize}));
    EXPECT_EQ(epd_load_font(&r.ed, 2, mixed.data, mixed.size), -1);
    EXPECT_EQ(take(), std::vector<std::string>{"font mismatched at code=66 font=12: 2"});
    EXPECT_EQ(r.ed.ed_fonts[2].ef_size, mixed.size);
    EXPECT_EQ(textWidth(r, 2, "A"), 6);
    EXPECT_EQ(epd_font_glyph(&r.ed.ed_fonts[2], 'B'), nullptr);

    // Refusals before the walk leave the loaded font in its slot.
    EXPECT_EQ(epd_load_font(&r.ed, 2, mixed.data, 10), -1);
    EXPECT_EQ(textWidth(r, 2, "A"), 6);
}

TEST_F(Font, LoadIndexesEveryRecordBelowCode8363)
{
    labeltest::Renderer r(8, 8);
    GlyphSpec space{' ', 3, 0};
    space.line = 0;
    space.base = 0;
    GlyphSpec tall{'W', 6, 9, 0, 1};
    tall.line = 12;
    tall.base = 9;
    GlyphSpec high{9000, 2, 2};
    GlyphSpec b{'B', 4, 7, 0, 2};
    std::vector<uint8_t> blob = fontBlob({space, kA, high, tall, b});
    AlignedBytes bytes(blob);
    ASSERT_EQ(epd_load_font(&r.ed, 3, bytes.data, bytes.size), 0);
    const epd_font& f = r.ed.ed_fonts[3];
    EXPECT_EQ(f.ef_fid, 3);
    EXPECT_EQ(f.ef_pts, 14);
    EXPECT_EQ(f.ef_data, bytes.data);
    EXPECT_EQ(f.ef_size, bytes.size);
    EXPECT_EQ(f.ef_line, 10);  // the first non-zero line height and baseline
    EXPECT_EQ(f.ef_base, 8);
    EXPECT_EQ(epd_rect_word(f.ef_geom), epd_rect_word(epd_rect{0, 0, 3, 9}));  // the space's width, the tallest glyph

    // Positions in 64-byte units: space 0, A 1, (9000 at 3), W 5, B 7.
    std::vector<std::pair<uint32_t, uint16_t>> entries = {{' ', 0}, {'A', 1}, {'W', 5}, {'B', 7}, {10, 0}, {13, 0}};
    for (auto [code, entry] : entries)
        EXPECT_EQ(f.ef_offs[code], entry) << code;
    EXPECT_EQ(f.ef_offs[uint8_t{'C'}], EPD_FONT_NONE);
    // The background joins the mask of every indexed record; the skipped one stays as it was.
    for (size_t off : {0, 64, 320, 448})
        EXPECT_EQ(reinterpret_cast<epd_pixmap*>(bytes.data + off)->pm_transp, 1u << 3) << off;
    EXPECT_EQ(reinterpret_cast<epd_pixmap*>(bytes.data + 192)->pm_transp, 0u);
    EXPECT_TRUE(lines().empty());

    // Without a space the widest glyph gives the width; an all-zero header ends the list.
    std::vector<uint8_t> ended = fontBlob({kA, tall});
    ended.resize(ended.size() + 64);
    for (uint8_t c : fontBlob({b}))
        ended.push_back(c);
    AlignedBytes endedBytes(ended);
    ASSERT_EQ(epd_load_font(&r.ed, 4, endedBytes.data, endedBytes.size), 0);
    EXPECT_EQ(r.ed.ed_fonts[4].ef_geom.x1, 6);
    EXPECT_EQ(epd_font_glyph(&r.ed.ed_fonts[4], 'B'), nullptr);
    EXPECT_NE(epd_font_glyph(&r.ed.ed_fonts[4], 'W'), nullptr);
}

TEST_F(Font, UnloadFreesTheTableAndOwnedBlobs)
{
    labeltest::Renderer r(8, 8);
    std::vector<uint8_t> blob = fontBlob({kA});
    for (bool owned : {false, true}) {
        r.ed.ed_mode = owned ? EPD_MODE_OWNFONTS : 0;
        auto* copy = static_cast<uint8_t*>(vmem_zxalloc(vmem_heap, blob.size(), epd_font_align(), 0, 0));
        std::memcpy(copy, blob.data(), blob.size());
        ASSERT_EQ(epd_load_font(&r.ed, 1, copy, blob.size()), 0);
        epd_unload_font(&r.ed, 1);
        const epd_font& f = r.ed.ed_fonts[1];
        EXPECT_EQ(f.ef_offs, nullptr);
        EXPECT_EQ(f.ef_data, nullptr);
        EXPECT_EQ(f.ef_size, 0u);
        if (!owned)
            vmem_free(vmem_heap, copy, blob.size());  // still the caller's
    }
    epd_unload_font(&r.ed, 9);  // ignored
    EXPECT_EQ(epd_font_align(), 64u);
    EXPECT_EQ(epd_data_align(), 64u);
}

TEST_F(Font, ForEachGlyphWalksTheRecordsInCodeOrder)
{
    labeltest::Renderer r(8, 8);
    AlignedBytes bytes(fontBlob({GlyphSpec{'Z', 2, 2}, kA, GlyphSpec{' ', 3, 0}}));
    ASSERT_EQ(epd_load_font(&r.ed, 0, bytes.data, bytes.size), 0);
    std::vector<std::pair<uint16_t, size_t>> seen;
    epd_foreach_glyph(&r.ed, 0, [](epd*, epd_pixmap* g, void* arg, size_t off) {
        static_cast<std::vector<std::pair<uint16_t, size_t>>*>(arg)->push_back({g->pm_code, off});
    }, &seen);
    // Line feed and carriage return are marked present but have no record of their own.
    EXPECT_EQ(seen, (std::vector<std::pair<uint16_t, size_t>>{{' ', 256}, {'A', 128}, {'Z', 0}}));
    seen.clear();
    epd_foreach_glyph(&r.ed, 5, [](epd*, epd_pixmap*, void* arg, size_t) {
        static_cast<std::vector<std::pair<uint16_t, size_t>>*>(arg)->push_back({0, 0});
    }, &seen);
    EXPECT_TRUE(seen.empty());
}
