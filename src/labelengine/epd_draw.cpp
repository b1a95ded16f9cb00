#include "labelengine/epd_draw.h"

#include "labelengine/epd.h"
#include "labelengine/epd_pixel.h"

namespace {

// Writes every drawn pixel of the picture placed at pos: its own colour, or the given one.
void place(epd* ed, const epd_pixmap* pm, epd_rect pos, bool erase)
{
    epd_pixmap* dst = ed->ed_src_pm;
    if (pos.x0 >= dst->pm_width || pos.y0 >= dst->pm_height)
        return;
    uint32_t cols = dst->pm_width - uint32_t(pos.x0), rows = dst->pm_height - uint32_t(pos.y0);
    if (pm->pm_width < cols)
        cols = pm->pm_width;
    if (pm->pm_height < rows)
        rows = pm->pm_height;
    // Inside the destination by the bounds above, so each pixel is written in place, with the
    // changed bit of each colour that replaced another, as epd_pixmap_set would set it.
    const uint8_t* data = epd_pixmap_data(pm);
    uint8_t* out = epd_pixmap_data(dst);
    uint32_t changed = 0;
    for (uint32_t y = 0; y < rows; ++y) {
        size_t from = size_t(y) * pm->pm_width, to = size_t(pos.y0 + y) * dst->pm_width + pos.x0;
        for (uint32_t x = 0; x < cols; ++x) {
            uint8_t c = epd_pixel_get(data, from + x);
            if (pm->pm_transp & (1u << c))
                continue;
            uint8_t colour = erase ? uint8_t(ed->ed_bg & 3u) : c;
            if (epd_pixel_get(out, to + x) != colour) {
                epd_pixel_put(out, to + x, colour);
                changed |= 1u << colour;
            }
        }
    }
    dst->pm_changed |= changed;
}

}  // namespace

void epd_fill_rect(epd* ed, epd_rect r, uint8_t colour)
{
    // Horizontal lines of rows y0 down to y1.
    if (r.y0 <= r.y1)
        epd_pixmap_span(ed->ed_src_pm, r.x0, r.y0, r.x1, r.y1, colour);
}

void epd_draw_rect(epd* ed, epd_rect r, uint8_t colour)
{
    epd_pixmap_span(ed->ed_src_pm, r.x0, r.y0, r.x1, r.y0, colour);
    epd_pixmap_span(ed->ed_src_pm, r.x0, r.y1, r.x1, r.y1, colour);
    epd_pixmap_span(ed->ed_src_pm, r.x0, r.y0, r.x0, r.y1, colour);
    epd_pixmap_span(ed->ed_src_pm, r.x1, r.y0, r.x1, r.y1, colour);
}

void epd_fill_checker(epd* ed, epd_rect r, uint8_t colour)
{
    epd_pixmap* pm = ed->ed_src_pm;
    for (uint32_t y = r.y0; y <= r.y1 && y < pm->pm_height; ++y)
        for (uint32_t x = r.x0 + ((r.x0 ^ y) & 1u); x <= r.x1 && x < pm->pm_width; x += 2)
            epd_pixmap_set(pm, uint16_t(x), uint16_t(y), colour);
}

void epd_draw_pixmap(epd* ed, const epd_pixmap* pm, epd_rect pos)
{
    place(ed, pm, pos, false);
}

void epd_erase_pixmap(epd* ed, const epd_pixmap* pm, epd_rect pos)
{
    place(ed, pm, pos, true);
}
