// A label font blob under construction: EpPx glyph records, one after another, in code order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fontgen {

// One glyph: its colours (0 ink to 3 white), row by row, and its metrics.
struct Glyph {
    uint16_t code = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    int16_t xoff = 0;
    int16_t yoff = 0;
    int16_t adv = 0;  // 0: the width
    std::vector<uint8_t> colours;
};

// The font-wide values every record carries.
struct FontInfo {
    uint8_t pts = 0;
    uint16_t line = 0;
    uint16_t base = 0;
};

// Appends the glyph's record (64-byte header, 2-bit pixels, padding to 64 bytes) to blob.
void appendGlyph(std::vector<uint8_t>& blob, const FontInfo& info, const Glyph& glyph);

// The colour nearest to a grey value (0 black to 255 white).
uint8_t colourOfGrey(double grey);

}  // namespace fontgen
