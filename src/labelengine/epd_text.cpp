/*
 * Measures and draws UTF-8 text and icon glyphs with the fonts held in ed_fonts. measure and
 * drawText walk a text by the same steps, decoding one code and then handling it as line feed,
 * carriage return, glyph or space, so a change to one walk usually needs its match in the other.
 * drawText has each line measured before drawing it, to place it by its alignment. Pen positions
 * stay in long and are clamped or tested before they enter a 16-bit rectangle.
 */
#include "labelengine/epd_text.h"

#include <cstring>

#include "labelengine/epd.h"
#include "labelengine/epd_draw.h"
#include "maker/norb/norb.h"

namespace {

const epd_font* loadedFont(epd* ed, int id)
{
    // A slot whose ef_size is 0 counts as empty and gives null, just like an id out of range.
    if (id < 0 || id >= EPD_FONT_COUNT || !ed->ed_fonts[id].ef_size)
        return nullptr;
    return &ed->ed_fonts[id];
}

uint16_t clamp16(long v)
{
    return v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : uint16_t(v);
}

long maxOf(long a, long b)
{
    return a > b ? a : b;
}

// The extent of text from (x0, y0), in long so that long texts cannot wrap; with oneLine it stops
// at the first line feed.
struct Extent {
    long x1, y1;
};

Extent measure(const epd_font* f, const char* text, long x0, long y0, bool oneLine)
{
    long lh = epd_font_line_height(f), space = f->ef_geom.x1;
    long penX = x0, row = y0;
    Extent e{x0, y0};
    for (const char* p = text;;) {
        uint32_t cp = 0;
        const char* after = unicode_from_utf8(&cp, p);
        if (!after || cp == 0 || (cp == '\n' && oneLine))
            return e;
        p = after;
        if (cp == '\n') {
            penX = x0;
            row += lh;
            e.y1 = maxOf(e.y1, row);
        } else if (cp == '\r') {
            penX = x0;
            e.y1 = maxOf(e.y1, row + lh);
        } else if (const epd_pixmap* g = cp == ' ' ? nullptr : epd_font_glyph(f, cp)) {
            long adv = g->pm_adv ? g->pm_adv : g->pm_width;
            // Ink may reach past the advance, so the larger one counts: offset 2, width 9 and
            // advance 10 end at column 11 but move the pen by 10.
            e.x1 = maxOf(e.x1, penX + maxOf(long(g->pm_xoff) + g->pm_width, adv));
            e.y1 = maxOf(e.y1, row + g->pm_yoff + g->pm_height);
            penX += adv;
        } else {
            penX += space;
            e.x1 = maxOf(e.x1, penX);
            e.y1 = maxOf(e.y1, row + lh);
        }
    }
}

// The width of the line that starts at line, measured from column 0.
uint16_t lineWidth(const epd_font* f, const char* line)
{
    return clamp16(measure(f, line, 0, 0, true).x1);
}

void drawText(epd* ed, int id, const char* text, epd_rect r, int align, bool erase)
{
    const epd_font* f = text ? loadedFont(ed, id) : nullptr;
    if (!f)
        return;
    long lh = epd_font_line_height(f), space = f->ef_geom.x1;
    // Each line's width is measured when the pen reaches its start, so no list of widths is kept.
    auto lineStart = [&](const char* line) {
        return long(epd_text_line_x(r, align, lineWidth(f, line)));
    };
    long penX = lineStart(text), row = r.y0;
    for (const char* p = text;;) {
        uint32_t cp = 0;
        const char* after = unicode_from_utf8(&cp, p);
        if (!after || cp == 0)
            return;
        p = after;
        if (cp == '\n') {
            penX = lineStart(p);
            row += lh;
        } else if (cp == '\r') {
            // A carriage return goes back to r.x0 whatever the alignment, and stays on the row.
            penX = r.x0;
        } else if (const epd_pixmap* g = cp == ' ' ? nullptr : epd_font_glyph(f, cp)) {
            // A line that begins at the left edge starts its ink there, without the first offset.
            long col = penX == r.x0 ? penX : penX + g->pm_xoff;
            long top = row + g->pm_yoff;
            // A glyph whose corner does not fit 16 bits is skipped, but the pen still moves on, so
            // later glyphs keep their places.
            if (col >= 0 && col <= 0xFFFF && top >= 0 && top <= 0xFFFF) {
                epd_rect at{uint16_t(col), uint16_t(top), 0, 0};
                if (erase)
                    epd_erase_pixmap(ed, g, at);
                else
                    epd_draw_pixmap(ed, g, at);
            }
            // Taking the offset off col gives back the pen, except at the left edge, where the
            // unused offset shortens the step: at column 5 with offset 2 and advance 10 the next
            // pen is 13, not 15.
            penX = col - g->pm_xoff + (g->pm_adv ? g->pm_adv : g->pm_width);
        } else {
            penX += space;
        }
    }
}

}  // namespace

void epd_text_extent(epd* ed, int id, const char* text, epd_rect* r)
{
    const epd_font* f = text ? loadedFont(ed, id) : nullptr;
    if (!f) {
        // At x0 = 0 this wraps to 65535, and epd_rect_width wraps it back to 0.
        r->x1 = uint16_t(r->x0 - 1);
        r->y1 = uint16_t(r->y0 - 1);
        return;
    }
    Extent e = measure(f, text, r->x0, r->y0, false);
    r->x1 = clamp16(e.x1);
    r->y1 = clamp16(e.y1);
}

int epd_text_lines(epd* ed, int id, const char* text, int count, uint16_t* widths)
{
    if (!text)
        return 0;
    const epd_font* f = loadedFont(ed, id);
    int lines = 0;
    for (const char* line = text; line; ++lines) {
        // Lines beyond count are still counted, so a call with null widths finds how many there
        // are.
        if (lines < count && widths)
            widths[lines] = f ? lineWidth(f, line) : 0;
        const char* lf = std::strchr(line, '\n');
        line = lf ? lf + 1 : nullptr;
    }
    return lines;
}

uint16_t epd_text_line_height(epd* ed, int id)
{
    const epd_font* f = loadedFont(ed, id);
    return f ? epd_font_line_height(f) : 0;
}

int epd_text_line_x(epd_rect r, int align, uint16_t w)
{
    switch (align) {
    case EPD_ALIGN_CENTER: {
        int width = epd_rect_width(r);
        // With x0 = 10, width 100 and w = 30 the line starts at 10 + 50 - 15 = 45; a line wider
        // than r starts at x0.
        return r.x0 + width / 2 - (w < width ? w : width) / 2;
    }
    case EPD_ALIGN_RIGHT:
        // Capping w at x1 keeps the column from going below 0.
        return r.x1 - (w < r.x1 ? w : r.x1);
    default:
        return r.x0;
    }
}

void epd_draw_text(epd* ed, int id, const char* text, epd_rect r, int align)
{
    drawText(ed, id, text, r, align, false);
}

void epd_erase_text(epd* ed, int id, const char* text, epd_rect r, int align)
{
    drawText(ed, id, text, r, align, true);
}

void epd_draw_icon(epd* ed, uint32_t code, epd_rect pos)
{
    if (const epd_font* f = loadedFont(ed, EPD_ICON_FONT))
        if (const epd_pixmap* g = epd_font_glyph(f, code))
            epd_draw_pixmap(ed, g, pos);
}

void epd_icon_extent(epd* ed, uint32_t code, epd_rect* r)
{
    const epd_font* f = loadedFont(ed, EPD_ICON_FONT);
    const epd_pixmap* g = f ? epd_font_glyph(f, code) : nullptr;
    uint16_t w = g ? g->pm_width : 0, h = g ? g->pm_height : 0;
    r->x1 = uint16_t(r->x0 + w - 1);
    r->y1 = uint16_t(r->y0 + h - 1);
}
