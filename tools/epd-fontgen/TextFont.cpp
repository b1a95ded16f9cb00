/*
 * Turns an outline font into a blob of glyph records. FreeType loads and rasterises one character
 * at a time; its coverage values become colours through colourOfGrey, and appendGlyph adds the
 * finished record. The codes are walked in ascending order, so the records come out in that order
 * too. A glyph that fails to render stops the loop, and blob then still holds the records before
 * it.
 */
#include "TextFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "FontBlob.h"

namespace fontgen {

namespace {

long pixels(FT_Pos v)
{
    // FT_Pos values here are in 64ths of a pixel; adding 32 rounds to the nearest, so 100 (1.56
    // pixels) gives 2.
    return (v + 32) >> 6;
}

}  // namespace

std::vector<uint16_t> textFontCodes()
{
    std::vector<uint16_t> codes;
    for (uint16_t c = 32; c <= 126; ++c)
        codes.push_back(c);
    // 127 to 159 are control codes, so the range resumes at the no-break space.
    for (uint16_t c = 160; c <= 383; ++c)
        codes.push_back(c);
    // Dashes, quotes, bullet, ellipsis, per mille and angle quotes.
    for (uint16_t c : {8211, 8212, 8216, 8217, 8218, 8220, 8221, 8222, 8226, 8230, 8240, 8249, 8250})
        codes.push_back(c);
    return codes;
}

bool renderTextFont(const std::string& path, unsigned px, std::vector<uint8_t>& blob, std::string& error)
{
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        error = "FreeType does not start";
        return false;
    }
    bool ok = false;
    if (FT_New_Face(lib, path.c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, px) != 0) {
        error = "cannot open " + path;
    } else {
        FontInfo info;
        info.pts = uint8_t(px);
        info.line = uint16_t(pixels(face->size->metrics.height));
        long ascender = pixels(face->size->metrics.ascender);
        info.base = uint16_t(ascender);
        ok = true;
        for (uint16_t code : textFontCodes()) {
            FT_UInt index = FT_Get_Char_Index(face, code);
            // Index 0 means the face has no glyph for the code.
            if (index == 0 && code != ' ')
                continue;
            if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) {
                error = "cannot render code " + std::to_string(code) + " of " + path;
                ok = false;
                break;
            }
            FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bm = slot->bitmap;
            Glyph g;
            g.code = code;
            g.adv = int16_t(pixels(slot->advance.x));
            if (bm.width == 0 || bm.rows == 0) {
                // A blank glyph is as wide as its advance, so the space's width is its advance.
                g.width = uint16_t(g.adv);
            } else {
                g.width = uint16_t(bm.width);
                g.height = uint16_t(bm.rows);
                g.xoff = int16_t(slot->bitmap_left);
                // bitmap_top counts up from the baseline, yoff down from the ascender: ascender 22
                // and top 17 give 5.
                g.yoff = int16_t(ascender - slot->bitmap_top);
                g.colours.resize(size_t(g.width) * g.height);
                for (unsigned y = 0; y < bm.rows; ++y)
                    for (unsigned x = 0; x < bm.width; ++x)
                        g.colours[size_t(y) * g.width + x] = colourOfGrey(255.0 - bm.buffer[int(y) * bm.pitch + int(x)]);
            }
            appendGlyph(blob, info, g);
        }
    }
    if (face)
        FT_Done_Face(face);
    // The library goes last, because it would take a face still open with it.
    FT_Done_FreeType(lib);
    return ok;
}

}  // namespace fontgen
