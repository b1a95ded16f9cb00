// The committed label fonts resources/font.<n>.epd: each loads, covers what its users draw, and
// "Hello, Wörld" in the body font gives the same picture.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "labelengine/epd_pgm.h"
#include "labelengine/epd_text.h"
#include "label_fixture.h"
#include "support/Golden.h"
#include "support/TestEnv.h"

using labeltest::AlignedBytes;

namespace {

// Reads a font file whole, for the tests to copy into AlignedBytes, load into a renderer's slot
// and look up by character code. The copy is needed because the loader wants its data on a 64-byte
// boundary, which a vector does not promise.
std::vector<uint8_t> readFont(int id)
{
    std::string path = std::string(quiven::test::requiredEnv("QUIVEN_RESOURCES_DIR")) + "/font." + std::to_string(id) + ".epd";
    std::ifstream in(path, std::ios::binary);
    // A fatal assertion needs a void function, so a file that cannot be opened fails the test here
    // and still returns an empty vector.
    EXPECT_TRUE(in.good()) << path;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(FontFiles, EachLoadsWithASpaceAndItsGlyphs)
{
    labeltest::Renderer r(8, 8);
    // A loaded font points into its blob, so the bytes are kept for the whole test; the unique_ptr
    // keeps each holder in place while the vector grows.
    std::vector<std::unique_ptr<AlignedBytes>> blobs;
    for (int id = 0; id < EPD_FONT_COUNT; ++id) {
        blobs.push_back(std::make_unique<AlignedBytes>(readFont(id)));
        ASSERT_EQ(epd_load_font(&r.ed, id, blobs.back()->data, blobs.back()->size), 0) << id;
        const epd_font& f = r.ed.ed_fonts[id];
        EXPECT_NE(epd_font_glyph(&f, ' '), nullptr) << id;
        EXPECT_GT(f.ef_line, 0) << id;
        EXPECT_GT(f.ef_geom.x1, 0) << id;
    }
    // The text fonts, with ids below the icon font, must cover printable ASCII.
    for (int id = 0; id < EPD_ICON_FONT; ++id)
        for (uint32_t code = 32; code <= 126; ++code)
            EXPECT_NE(epd_font_glyph(&r.ed.ed_fonts[id], code), nullptr) << id << ": " << code;
    // The body font also needs ä, ö, ü, ž, the en dash and the ellipsis.
    for (uint32_t code : {0xE4u, 0xF6u, 0xFCu, 0x17Eu, 0x2013u, 0x2026u})
        EXPECT_NE(epd_font_glyph(&r.ed.ed_fonts[2], code), nullptr) << code;

    // Ring quarters of one size, and the named icons.
    const epd_font& icons = r.ed.ed_fonts[EPD_ICON_FONT];
    const epd_pixmap* first = epd_font_glyph(&icons, 5301);
    // Fatal, because the loop below reads the size of this glyph for each comparison.
    ASSERT_NE(first, nullptr);
    for (uint32_t code = 5301; code <= 5312; ++code) {
        const epd_pixmap* g = epd_font_glyph(&icons, code);
        ASSERT_NE(g, nullptr) << code;
        EXPECT_EQ(g->pm_width, first->pm_width) << code;
        EXPECT_EQ(g->pm_height, first->pm_height) << code;
    }
    for (uint32_t code : {5353u, 5354u, 5355u})
        EXPECT_NE(epd_font_glyph(&icons, code), nullptr) << code;
}

TEST(FontFiles, HelloWorldInTheBodyFont)
{
    AlignedBytes body(readFont(2));
    epd_rect e{0, 0, 0, 0};
    {
        // The canvas size is fixed when a Renderer is made, so a 1 x 1 one first measures the
        // text.
        labeltest::Renderer probe(1, 1);
        ASSERT_EQ(epd_load_font(&probe.ed, 2, body.data, body.size), 0);
        epd_text_extent(&probe.ed, 2, "Hello, W\xC3\xB6rld", &e);
    }
    labeltest::Renderer r(epd_rect_width(e), epd_rect_height(e));
    ASSERT_EQ(epd_load_font(&r.ed, 2, body.data, body.size), 0);
    epd_draw_text(&r.ed, 2, "Hello, W\xC3\xB6rld", {0, 0, e.x1, e.y1}, EPD_ALIGN_LEFT);
    // With a null buffer the export only returns the size it needs; the second call writes the
    // picture.
    std::string pgm(epd_pgm_export(r.src(), nullptr, 0), '\0');
    epd_pgm_export(r.src(), pgm.data(), pgm.size());
    quiven::test::expectGolden("hello_body.pgm", pgm);
}
