/*
 * Creates, checks and edits pixmaps that live in one block, header first and packed pixels behind
 * it. The block's size is never stored: allocation, checking and freeing all work it out from the
 * width and height. Pixels form one unbroken sequence, number y * width + x, so a row may start in
 * the middle of a byte. Edits also maintain the mask of changed colours: single pixels and spans
 * mark a colour only when a pixel really took it, while fill and copy mark all four.
 */
#include "labelengine/epd_pixmap.h"

#include <cerrno>
#include <cstring>

#include "driver/report.h"
#include "labelengine/epd_pixel.h"

namespace {

constexpr size_t kBlock = 16;

// Rounds up to whole bytes: 5 x 3 is 15 pixels in 4 bytes. The cast widens before the
// multiplication.
size_t pixelBytes(uint32_t width, uint32_t height)
{
    return (size_t(width) * height + 3) / 4;
}

// Fill, copy and invert work in whole 16-byte blocks, which the 64-byte rounding of the record
// keeps inside it.
size_t blockCount(const epd_pixmap* pm)
{
    // A 10 x 10 pixmap has 25 pixel bytes, so 2 blocks or 32 bytes; its record of 128 bytes has 64
    // behind the header.
    return (pixelBytes(pm->pm_width, pm->pm_height) + kBlock - 1) / kBlock;
}

// Depth must be 1, 2, 4 or 8, so that no sample straddles two bytes. For depth 2 and i = 5, bit is
// 10 and the shift 4: bits 5 and 4 of byte 1.
uint8_t sampleAt(const uint8_t* samples, size_t i, uint8_t depth)
{
    size_t bit = i * depth;
    unsigned shift = unsigned(8 - depth - bit % 8);
    return uint8_t((samples[bit / 8] >> shift) & ((1u << depth) - 1));
}

uint8_t colourOf(uint8_t sample, uint8_t depth, const uint8_t* thresholds)
{
    if (thresholds) {
        // Searches from the top, so the highest threshold reached wins: with 0, 50, 100, 200 a
        // sample of 120 gives 2. The table must have four entries.
        for (int k = 3; k >= 0; --k)
            if (sample >= thresholds[k])
                return uint8_t(k);
        return 0;
    }
    // This decides the result only for depth 1, where 1 must become 3; at the other depths the
    // largest sample ends up as 3 anyway.
    if (sample == (1u << depth) - 1)
        return 3;
    switch (depth) {
    case 2:
        return sample;
    case 4:
    case 8:
        return uint8_t(sample >> (depth - 2));
    default:  // depth 1: only 0 is left
        return 0;
    }
}

}  // namespace

size_t epd_pixmap_bytes(uint32_t width, uint32_t height)
{
    // For 100 x 50 this is 64 + 1250 = 1314 bytes, rounded up to 1344.
    size_t bytes = sizeof(epd_pixmap) + pixelBytes(width, height);
    return (bytes + EPD_PIXMAP_ALIGN - 1) / EPD_PIXMAP_ALIGN * EPD_PIXMAP_ALIGN;
}

size_t epd_pixmap_size(const epd_pixmap* pm)
{
    return pm ? epd_pixmap_bytes(pm->pm_width, pm->pm_height) : 0;
}

epd_pixmap* epd_pixmap_alloc(vmem* heap, const void* samples, uint16_t width, uint16_t height, uint8_t depth,
                             const uint8_t* thresholds)
{
    if (depth != 0 && depth != 1 && depth != 2 && depth != 4 && depth != 8)
        return static_cast<epd_pixmap*>(errmsg_null(EINVAL, "invalid pixmap depth: %u", unsigned(depth)));
    // Header fields not set below rely on the zeroed block, as does the black picture.
    auto* pm = static_cast<epd_pixmap*>(vmem_zxalloc(heap, epd_pixmap_bytes(width, height), EPD_PIXMAP_ALIGN, 0, 0));
    if (!pm)
        return static_cast<epd_pixmap*>(errmsg_null(ENOMEM, "failed to alloc pixmap mem"));
    std::memcpy(pm->pm_magic, EPD_PIXMAP_MAGIC, 4);
    pm->pm_depth = EPD_PIXMAP_DEPTH;
    pm->pm_width = width;
    pm->pm_height = height;
    if (depth == 0 || !samples)
        return pm;
    const auto* in = static_cast<const uint8_t*>(samples);
    uint8_t* data = epd_pixmap_data(pm);
    size_t count = size_t(width) * height;
    // Samples are read without padding between rows, and their length is not checked: the caller
    // must supply width x height x depth bits.
    for (size_t i = 0; i < count; ++i)
        epd_pixel_put(data, i, colourOf(sampleAt(in, i, depth), depth, thresholds));
    return pm;
}

void epd_pixmap_free(vmem* heap, epd_pixmap* pm)
{
    // The size comes from the header, so width and height must still be those of the allocation.
    if (pm)
        vmem_free(heap, pm, epd_pixmap_size(pm));
}

epd_pixmap* epd_pixmap_check(void* buffer, size_t count)
{
    // Comes first because the tests below read the header, which a shorter buffer would not
    // contain.
    if (!buffer || count < sizeof(epd_pixmap))
        return static_cast<epd_pixmap*>(errmsg_null(EOVERFLOW, "bad pixmap size: %zu", buffer ? count : size_t(0)));
    auto* pm = static_cast<epd_pixmap*>(buffer);
    if (std::memcmp(pm->pm_magic, EPD_PIXMAP_MAGIC, 4) != 0)
        return static_cast<epd_pixmap*>(errmsg_null(EINVAL, "bad pixmap data: not a pixmap"));
    if (count != epd_pixmap_size(pm))
        return static_cast<epd_pixmap*>(errmsg_null(EOVERFLOW, "bad pixmap size: %zu", count));
    if (pm->pm_depth != EPD_PIXMAP_DEPTH)
        return static_cast<epd_pixmap*>(errmsg_null(EINVAL, "bad pixmap depth: %u", unsigned(pm->pm_depth)));
    // The result is the buffer itself, not a copy.
    return pm;
}

epd_pixmap* epd_pixmap_clip(vmem* heap, const epd_pixmap* src, epd_rect r)
{
    // In 32 bits: the 16-bit width of a rectangle from 0 to 65535 wraps to 0.
    if (r.x1 < r.x0 || r.y1 < r.y0 || uint32_t(r.x1) + 1 > src->pm_width || uint32_t(r.y1) + 1 > src->pm_height)
        return static_cast<epd_pixmap*>(errmsg_null(EINVAL, "invalid clip geom for src pixmap"));
    // The check above limits x1 and y1 to 65534, so neither side can wrap here.
    uint16_t width = epd_rect_width(r), height = epd_rect_height(r);
    epd_pixmap* pm = epd_pixmap_alloc(heap, nullptr, width, height, 0, nullptr);
    if (!pm)
        return nullptr;
    // A glyph's code, offsets and advance are not carried over and stay 0.
    pm->pm_depth = src->pm_depth;
    pm->pm_pts = src->pm_pts;
    pm->pm_changed = src->pm_changed;
    pm->pm_line = src->pm_line;
    pm->pm_base = src->pm_base;
    pm->pm_transp = src->pm_transp;
    const uint8_t* from = epd_pixmap_data(src);
    uint8_t* to = epd_pixmap_data(pm);
    // Goes pixel by pixel because a pixel's place within its byte generally differs between the
    // two pixmaps.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            epd_pixel_put(to, size_t(y) * width + x,
                          epd_pixel_get(from, size_t(r.y0 + y) * src->pm_width + r.x0 + x));
    return pm;
}

void epd_pixmap_fill(epd*, epd_pixmap* pm, uint8_t colour)
{
    unsigned c = colour & 3u;
    // Repeats the colour in all four positions of a byte: colour 2 gives 0xAA. Unused bits after
    // the last pixel are filled too.
    std::memset(epd_pixmap_data(pm), int(c << 6 | c << 4 | c << 2 | c), blockCount(pm) * kBlock);
    pm->pm_changed |= 0xF;
}

int epd_pixmap_get(const epd_pixmap* pm, uint16_t x, uint16_t y)
{
    if (x >= pm->pm_width || y >= pm->pm_height)
        return -1;
    return epd_pixel_get(epd_pixmap_data(pm), size_t(y) * pm->pm_width + x);
}

void epd_pixmap_set(epd_pixmap* pm, uint16_t x, uint16_t y, uint8_t colour)
{
    if (x >= pm->pm_width || y >= pm->pm_height)
        return;
    colour &= 3;
    size_t i = size_t(y) * pm->pm_width + x;
    uint8_t* data = epd_pixmap_data(pm);
    if (epd_pixel_get(data, i) == colour)
        return;
    epd_pixel_put(data, i, colour);
    pm->pm_changed |= 1u << colour;
}

void epd_pixmap_copy(epd*, const epd_pixmap* src, epd_pixmap* dst)
{
    // Only the amount of data is compared, not the shape. If the widths differ the rows shift: row
    // 1 of an 8-wide source lands in row 2 of a 4-wide target.
    size_t blocks = blockCount(src) < blockCount(dst) ? blockCount(src) : blockCount(dst);
    std::memcpy(epd_pixmap_data(dst), epd_pixmap_data(src), blocks * kBlock);
    dst->pm_changed |= 0xF;
}

void epd_pixmap_invert(epd*, epd_pixmap* pm)
{
    uint8_t* data = epd_pixmap_data(pm);
    size_t bytes = blockCount(pm) * kBlock;
    // Flipping both bits of a colour c gives 3 - c, so whole bytes can be inverted without
    // unpacking.
    for (size_t i = 0; i < bytes; ++i)
        data[i] = uint8_t(~data[i]);
    uint32_t mirrored = 0;
    // A mask of 0011 becomes 1100, so it still names the colours the changed pixels now have.
    for (unsigned c = 0; c < 4; ++c)
        if (pm->pm_changed & (1u << c))
            mirrored |= 1u << (3 - c);
    pm->pm_changed = (pm->pm_changed & ~0xFu) | mirrored;
}

void epd_pixmap_span(epd_pixmap* pm, uint32_t xa, uint32_t ya, uint32_t xb, uint32_t yb, uint8_t colour)
{
    uint32_t x0 = xa < xb ? xa : xb, x1 = xa < xb ? xb : xa;
    uint32_t y0 = ya < yb ? ya : yb, y1 = ya < yb ? yb : ya;
    // Must precede the clamping: it drops spans wholly outside, and with a side of 0 it returns
    // before width - 1 or height - 1 could wrap.
    if (x0 >= pm->pm_width || y0 >= pm->pm_height)
        return;
    if (x1 >= pm->pm_width)
        x1 = pm->pm_width - 1u;
    if (y1 >= pm->pm_height)
        y1 = pm->pm_height - 1u;
    colour &= 3;
    // Whole bytes of four pixels at once, the pixels of a partial byte one by one; the colour's
    // changed bit is set when any pixel took a new colour, as writing each pixel would.
    const uint8_t fill = uint8_t(colour * 0x55u);
    uint8_t* data = epd_pixmap_data(pm);
    bool changed = false;
    auto put = [&](size_t i) {
        if (epd_pixel_get(data, i) != colour) {
            epd_pixel_put(data, i, colour);
            changed = true;
        }
    };
    for (uint32_t y = y0; y <= y1; ++y) {
        // The end is exclusive. In a 10-wide pixmap, columns 1 to 8 of row 1 are pixels 11 to 18:
        // 11 is written singly, 12 to 15 as one byte, 16 to 18 singly.
        size_t i = size_t(y) * pm->pm_width + x0, end = size_t(y) * pm->pm_width + x1 + 1;
        for (; i < end && (i & 3); ++i)
            put(i);
        for (; i + 4 <= end; i += 4) {
            uint8_t& b = data[i >> 2];
            if (b != fill) {
                b = fill;
                changed = true;
            }
        }
        for (; i < end; ++i)
            put(i);
    }
    if (changed)
        pm->pm_changed |= 1u << colour;
}

// The order test belongs here because epd_pixmap_span swaps reversed ends and would draw such a
// rectangle.
void epd_pixmap_fill_rect(epd_pixmap* pm, epd_rect r, uint8_t colour)
{
    // Columns x0 to x1 of rows y0 to y1, as far as the pixmap reaches; nothing when either range
    // runs backwards.
    if (r.x0 <= r.x1 && r.y0 <= r.y1)
        epd_pixmap_span(pm, r.x0, r.y0, r.x1, r.y1, colour);
}
