// "EpPx" pixmaps: a 64-byte little-endian header followed by 2-bit pixels, row by row from the
// top left, four to a byte with the first pixel in the two most significant bits. The same record
// is a picture, a glyph of a font and the renderer's drawing surface. Colours: 0 black, 1 dark
// grey, 2 light grey, 3 white.
//
// Failures are logged through the driver library's message functions with an errno-style code;
// the operation then returns null or -1 as its comment says.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "labelengine/epd_rect.h"
#include "maker/memvo/vmem.h"

struct epd;

// The header is used in place, so the host must store its fields as the format does.
static_assert(std::endian::native == std::endian::little, "EpPx fields are little-endian");

#define EPD_PIXMAP_MAGIC "EpPx"
#define EPD_PIXMAP_DEPTH 2
// Alignment of every pixmap block (and of font blobs, whose glyphs are pixmaps).
#define EPD_PIXMAP_ALIGN 64

struct epd_pixmap {
    char pm_magic[4];      // "EpPx"
    uint8_t pm_depth;      // bits per pixel: 2
    uint8_t pm_pts;        // point size of the font a glyph belongs to; 0 in pictures
    uint16_t pm_width;     // pixels
    uint16_t pm_height;    // pixels
    uint16_t pm_code;      // character code of a glyph
    uint32_t pm_changed;   // bit c: a pixel was changed to colour c since the mask was cleared
    uint16_t pm_line;      // line height of a glyph's font
    uint16_t pm_base;      // baseline of a glyph's font
    int16_t pm_xoff;       // horizontal offset of a glyph
    int16_t pm_yoff;       // vertical offset of a glyph
    int16_t pm_adv;        // advance of a glyph; 0: the width
    uint8_t pm_rsvd26[2];
    uint32_t pm_transp;    // bit c: pixels of colour c are not drawn
    uint8_t pm_rsvd32[32];
};
static_assert(sizeof(epd_pixmap) == 64, "the EpPx header is 64 bytes");
static_assert(offsetof(epd_pixmap, pm_changed) == 12 && offsetof(epd_pixmap, pm_line) == 16 &&
                  offsetof(epd_pixmap, pm_adv) == 24 && offsetof(epd_pixmap, pm_transp) == 28 &&
                  offsetof(epd_pixmap, pm_rsvd32) == 32,
              "EpPx field offsets");

// The pixel bytes behind the header.
inline uint8_t* epd_pixmap_data(epd_pixmap* pm)
{
    return reinterpret_cast<uint8_t*>(pm + 1);
}
inline const uint8_t* epd_pixmap_data(const epd_pixmap* pm)
{
    return reinterpret_cast<const uint8_t*>(pm + 1);
}

// Bytes of a width x height record: 64 plus ceil(width x height / 4), rounded up to 64.
size_t epd_pixmap_bytes(uint32_t width, uint32_t height);
// epd_pixmap_bytes of the header's size; 0 for null.
size_t epd_pixmap_size(const epd_pixmap* pm);

// A new pixmap (64-aligned, zeroed: black) from samples of depth 0, 1, 2, 4 or 8 bits, packed
// 8 / depth to a byte with the first sample in the most significant bits; depth 0 or no samples
// leave it black. With a threshold table a pixel takes the highest colour k whose threshold the
// sample reaches (0 if none); without one the largest sample gives 3, depth 2 keeps the sample,
// depths 4 and 8 shift it right by depth - 2 and depth 1 gives 0 for 0.
// Returns null after "invalid pixmap depth: %u" (EINVAL) or "failed to alloc pixmap mem" (ENOMEM).
epd_pixmap* epd_pixmap_alloc(vmem* heap, const void* samples, uint16_t width, uint16_t height, uint8_t depth,
                             const uint8_t* thresholds);
// Frees a pixmap with its size; null is ignored.
void epd_pixmap_free(vmem* heap, epd_pixmap* pm);

// The buffer as a pixmap when it is a valid one of exactly count bytes. Returns null after, in
// this order: "bad pixmap size: %zu" (EOVERFLOW, fewer than 64 bytes), "bad pixmap data: not a
// pixmap" (EINVAL), "bad pixmap size: %zu" (EOVERFLOW, count differs from the header's size),
// "bad pixmap depth: %u" (EINVAL).
epd_pixmap* epd_pixmap_check(void* buffer, size_t count);

// A new pixmap from base64 text of an EpPx record or of a binary PGM (epd_pgm_import). Returns
// null after "decoded buffer is not a pixmap" (EOVERFLOW), "failed to alloc pixmap buffer"
// (ENOMEM), "failed to decode pixmap buffer" (the decoder's code), or a check or import message.
epd_pixmap* epd_pixmap_decode(vmem* heap, const char* text, size_t length);

// A new pixmap of the rectangle's part of src, with src's depth, point size, changed-colour
// mask, line height, baseline and transparency mask. Returns null after "invalid clip geom for
// src pixmap" (EINVAL: x1 < x0, y1 < y0 or the rectangle not within src) or "failed to alloc
// pixmap mem" (ENOMEM).
epd_pixmap* epd_pixmap_clip(vmem* heap, const epd_pixmap* src, epd_rect r);

// Every pixel set to the colour, in whole 16-byte blocks; all four changed bits are set.
void epd_pixmap_fill(epd* ed, epd_pixmap* pm, uint8_t colour);
// The colour (0-3) at (x, y), or -1 for a pixel outside the pixmap.
int epd_pixmap_get(const epd_pixmap* pm, uint16_t x, uint16_t y);
// Writes one pixel (outside: ignored) and, when it changed, sets the new colour's changed bit.
void epd_pixmap_set(epd_pixmap* pm, uint16_t x, uint16_t y, uint8_t colour);
// Copies the smaller of both block counts of pixel data; dst gets all four changed bits.
void epd_pixmap_copy(epd* ed, const epd_pixmap* src, epd_pixmap* dst);
// Every colour c becomes 3 - c; the changed bits are mirrored (bit c to bit 3 - c).
void epd_pixmap_invert(epd* ed, epd_pixmap* pm);
// Fills columns x0..min(x1, width - 1) of rows y0..min(y1, height - 1); nothing when x0 is at or
// beyond the width (or a range runs backwards).
void epd_pixmap_fill_rect(epd_pixmap* pm, epd_rect r, uint8_t colour);
