// Bitmap fonts: a blob of EpPx glyph records, each at a multiple of 64 bytes from the start and as
// long as its epd_pixmap_size, ended by an all-zero header or the blob's end, indexed by
// character code 0-8362. Font 6 is the icon font, whose glyphs are addressed by number.
#pragma once

#include <cstddef>
#include <cstdint>

#include "labelengine/epd_pixmap.h"
#include "labelengine/epd_rect.h"

struct epd;

#define EPD_FONT_COUNT 7
#define EPD_ICON_FONT 6
// Character codes 0 to EPD_FONT_CODES - 1 have a table entry; others are drawn as the space.
#define EPD_FONT_CODES 8363
// Table entry of a code without a glyph.
#define EPD_FONT_NONE 0xFFFFu
// Largest blob: 65535 records of 64 bytes.
#define EPD_FONT_MAX_SIZE (65535u * 64u)

struct epd_font {
    uint8_t ef_fid;       // font id
    uint8_t ef_pts;       // point size of every record
    epd_rect ef_geom;     // x1: width of the space (or of the widest glyph without one); y1: tallest glyph
    uint16_t ef_line;     // line height: the first non-zero one of the records; 0 for none
    uint16_t ef_base;     // baseline: the first non-zero one, for the font's users
    uint16_t* ef_offs;    // EPD_FONT_CODES entries: record position / 64, or EPD_FONT_NONE
    uint8_t* ef_data;     // the blob
    size_t ef_size;       // its bytes; 0 for an empty slot
};

// Indexes blob into slot id; the renderer's background colour joins every record's transparency
// mask (written into the blob, which must stay valid and writable while the font is loaded). A
// failed walk leaves the glyphs indexed before the error usable. Returns 0, or -1 after "invalid
// font id: %d" (EINVAL), "no data for font id: %d" (EFAULT), "font too small: len=%zu" or "font
// too large: len=%zu" (EOVERFLOW), "font size not defined: %d" (EINVAL, id), "font truncated at
// off=%zu: %d" (EOVERFLOW: a header or a record running past the blob; id), "font misaligned at
// off=%zu: %d" (EOVERFLOW: a record not on a 64-byte boundary in memory; id) or "font mismatched
// at code=%u font=%u: %d" (EINVAL: code 0 or another point size; the record's code and point
// size, id), or the allocation message of the table (ENOMEM).
int epd_load_font(epd* ed, int id, void* blob, size_t length);
// Frees the slot's table (and its blob under EPD_MODE_OWNFONTS) and empties the slot; an id
// outside 0-6 is ignored.
void epd_unload_font(epd* ed, int id);
// Alignment of font blobs and of pixel data handed to the renderer: 64.
size_t epd_font_align(void);
size_t epd_data_align(void);
// The name the layout service's side uses for epd_font_align.
inline size_t epd_font_alignment(void)
{
    return epd_font_align();
}

// The glyph record of a code in a loaded font, or null (no such glyph, a code of 8363 or above).
const epd_pixmap* epd_font_glyph(const epd_font* font, uint32_t code);
// The font's line height: ef_line, or the tallest glyph's height when that is 0.
uint16_t epd_font_line_height(const epd_font* font);

// Calls fn(ed, glyph, arg, byte position) for every glyph of a loaded font, in code order.
typedef void (*epd_glyph_fn)(epd* ed, epd_pixmap* glyph, void* arg, size_t off);
void epd_foreach_glyph(epd* ed, int id, epd_glyph_fn fn, void* arg);
