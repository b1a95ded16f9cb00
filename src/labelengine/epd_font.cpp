/*
 * Indexes a blob of glyph records into one of the renderer's font slots and finds glyphs by
 * character code. Loading checks the blob, empties the slot, then walks the records once and notes
 * each position in a table; lookups and the glyph walk read that table and point straight into the
 * blob. A slot whose size is 0 counts as empty.
 */
#include "labelengine/epd_font.h"

#include <cerrno>
#include <cstring>

#include "driver/report.h"
#include "labelengine/epd.h"

namespace {

constexpr size_t kTableBytes = EPD_FONT_CODES * sizeof(uint16_t);

bool validId(int id)
{
    return id >= 0 && id < EPD_FONT_COUNT;
}

bool allZero(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

}  // namespace

size_t epd_font_align(void)
{
    return EPD_PIXMAP_ALIGN;
}

size_t epd_data_align(void)
{
    return EPD_PIXMAP_ALIGN;
}

void epd_unload_font(epd* ed, int id)
{
    if (!validId(id))
        return;
    epd_font* f = &ed->ed_fonts[id];
    if (f->ef_offs)
        vmem_free(ed->ed_vmem, f->ef_offs, kTableBytes);
    // The blob is returned to the renderer's heap with the length given at load, so in this mode
    // it must have been allocated there with exactly that size.
    if ((ed->ed_mode & EPD_MODE_OWNFONTS) && f->ef_data)
        vmem_free(ed->ed_vmem, f->ef_data, f->ef_size);
    std::memset(f, 0, sizeof *f);
}

int epd_load_font(epd* ed, int id, void* blob, size_t length)
{
    if (!validId(id))
        return errmsg_int(EINVAL, "invalid font id: %d", id);
    if (!blob)
        return errmsg_int(EFAULT, "no data for font id: %d", id);
    if (length < sizeof(epd_pixmap))
        return errmsg_int(EOVERFLOW, "font too small: len=%zu", length);
    // The limit keeps positions apart from EPD_FONT_NONE: the last possible record starts at 65534
    // x 64, and 65534 is below 0xFFFF.
    if (length > EPD_FONT_MAX_SIZE)
        return errmsg_int(EOVERFLOW, "font too large: len=%zu", length);
    auto* data = static_cast<uint8_t*>(blob);
    // Every header is read in place, so the blob must start on a 64-byte boundary; records follow
    // at multiples of 64 from there, as their sizes are.
    if (reinterpret_cast<uintptr_t>(data) % EPD_PIXMAP_ALIGN != 0)
        return errmsg_int(EOVERFLOW, "font misaligned at off=%zu: %d", size_t(0), id);
    // The first record sets the point size the others must share. A blob that opens with the
    // all-zero end header has size 0 and is refused here.
    uint8_t pts = reinterpret_cast<const epd_pixmap*>(data)->pm_pts;
    if (pts == 0)
        return errmsg_int(EINVAL, "font size not defined: %d", id);

    // Done only after the checks above, so a rejected blob leaves the slot's present font in
    // place.
    epd_unload_font(ed, id);
    epd_font* f = &ed->ed_fonts[id];
    auto* table = static_cast<uint16_t*>(vmem_alloc(ed->ed_vmem, kTableBytes, 0));
    if (!table)
        return errmsg_int(ENOMEM, "failed to alloc font table");
    f->ef_fid = uint8_t(id);
    f->ef_pts = pts;
    f->ef_data = data;
    f->ef_size = length;
    f->ef_offs = table;
    for (size_t c = 0; c < EPD_FONT_CODES; ++c)
        table[c] = EPD_FONT_NONE;
    // Line feed and carriage return always count as present.
    table[10] = 0;
    table[13] = 0;

    for (size_t off = 0; off < length;) {
        if (length - off < sizeof(epd_pixmap))
            return errmsg_int(EOVERFLOW, "font truncated at off=%zu: %d", off, id);
        if (allZero(data + off, sizeof(epd_pixmap)))
            break;
        auto* g = reinterpret_cast<epd_pixmap*>(data + off);
        if (g->pm_code == 0 || g->pm_pts != pts)
            return errmsg_int(EINVAL, "font mismatched at code=%u font=%u: %d", unsigned(g->pm_code),
                              unsigned(g->pm_pts), id);
        // The record's pixels must lie inside the blob, or drawing the glyph would read past it.
        size_t size = epd_pixmap_size(g);
        if (size > length - off)
            return errmsg_int(EOVERFLOW, "font truncated at off=%zu: %d", off, id);
        // Records of codes past the table are checked and stepped over but not indexed. When a
        // code occurs twice, the later record takes the entry.
        if (g->pm_code < EPD_FONT_CODES) {
            g->pm_transp |= 1u << (ed->ed_bg & 3u);
            table[g->pm_code] = uint16_t(off / EPD_PIXMAP_ALIGN);
            if (g->pm_width > f->ef_geom.x1)
                f->ef_geom.x1 = g->pm_width;
            if (g->pm_height > f->ef_geom.y1)
                f->ef_geom.y1 = g->pm_height;
            if (!f->ef_line)
                f->ef_line = g->pm_line;
            if (!f->ef_base)
                f->ef_base = g->pm_base;
        }
        off += size;
    }
    // Reached only when the walk ends without an error; after a failed one x1 stays the widest
    // glyph met so far.
    if (const epd_pixmap* space = epd_font_glyph(f, ' '))
        f->ef_geom.x1 = space->pm_width;
    return 0;
}

const epd_pixmap* epd_font_glyph(const epd_font* font, uint32_t code)
{
    if (!font->ef_size || !font->ef_offs || code >= EPD_FONT_CODES || font->ef_offs[code] == EPD_FONT_NONE)
        return nullptr;
    // Entry 3, for example, is the record at byte 192.
    auto* g = reinterpret_cast<const epd_pixmap*>(font->ef_data + size_t(font->ef_offs[code]) * EPD_PIXMAP_ALIGN);
    // The entries of line feed and carriage return mark them present without a record of their own.
    return g->pm_code == code ? g : nullptr;
}

uint16_t epd_font_line_height(const epd_font* font)
{
    return font->ef_line ? font->ef_line : font->ef_geom.y1;
}

void epd_foreach_glyph(epd* ed, int id, epd_glyph_fn fn, void* arg)
{
    if (!validId(id))
        return;
    const epd_font* f = &ed->ed_fonts[id];
    // The size is tested on each round, so a callback that unloads this font ends the loop.
    for (uint32_t code = 0; code < EPD_FONT_CODES && f->ef_size; ++code)
        if (const epd_pixmap* g = epd_font_glyph(f, code))
            fn(ed, const_cast<epd_pixmap*>(g), arg, size_t(f->ef_offs[code]) * EPD_PIXMAP_ALIGN);
}
