/*
 * Packs glyphs into font records at two bits a pixel and reduces greys to the four colours those
 * records hold.
 */
#include "FontBlob.h"

#include <cmath>
#include <cstring>

#include "labelengine/epd_pixmap.h"

namespace fontgen {

void appendGlyph(std::vector<uint8_t>& blob, const FontInfo& info, const Glyph& glyph)
{
    // The record starts at the old end of blob; resize zeroes the new bytes, which the OR into
    // pixels needs.
    size_t at = blob.size();
    blob.resize(at + epd_pixmap_bytes(glyph.width, glyph.height), 0);
    epd_pixmap header{};
    std::memcpy(header.pm_magic, EPD_PIXMAP_MAGIC, 4);
    header.pm_depth = EPD_PIXMAP_DEPTH;
    header.pm_pts = info.pts;
    header.pm_width = glyph.width;
    header.pm_height = glyph.height;
    header.pm_code = glyph.code;
    header.pm_line = info.line;
    header.pm_base = info.base;
    header.pm_xoff = glyph.xoff;
    header.pm_yoff = glyph.yoff;
    header.pm_adv = glyph.adv;
    std::memcpy(blob.data() + at, &header, sizeof header);
    uint8_t* pixels = blob.data() + at + sizeof header;
    // Four pixels share a byte, the first in the top bits: colours 3, 0, 1, 2 pack to 0xC6.
    for (size_t i = 0; i < glyph.colours.size(); ++i)
        pixels[i / 4] |= uint8_t((glyph.colours[i] & 3) << (6 - 2 * (i % 4)));
}

uint8_t colourOfGrey(double grey)
{
    // Grey 127 gives 1.49 and so colour 1; 128 gives 1.51 and so 2.
    long c = std::lround(grey / 85.0);
    return uint8_t(c < 0 ? 0 : c > 3 ? 3 : c);
}

}  // namespace fontgen
