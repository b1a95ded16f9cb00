// UTF-8 text and icons measured and drawn with the renderer's fonts, line by line, aligned inside
// a rectangle. Text operations never fail: a code of 8363 or above, or one the font lacks, counts
// as the space, and an invalid UTF-8 sequence ends the text (for line widths: its line). They
// measure in place and use no heap and a fixed amount of stack, whatever the text's length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "labelengine/epd_rect.h"

struct epd;

// Alignments of epd_draw_text.
#define EPD_ALIGN_LEFT (-1)
#define EPD_ALIGN_CENTER 0
#define EPD_ALIGN_RIGHT 1

// r gives the start in x0, y0 and receives the extent in x1, y1: x1 is the column just after the
// text, y1 its bottom. An empty text gives x1 = x0, y1 = y0; no text, an id outside 0-6 or an
// empty slot x1 = x0 - 1, y1 = y0 - 1 (width and height 0). Values beyond 65535 stop there.
void epd_text_extent(epd* ed, int id, const char* text, epd_rect* r);
// The number of lines (line feeds plus one; 0 for no text); the widths of the first count lines,
// each measured from column 0, go to widths.
int epd_text_lines(epd* ed, int id, const char* text, int count, uint16_t* widths);
// The height of one line of the font (its ascender to its descender); 0 for a font not loaded.
uint16_t epd_text_line_height(epd* ed, int id);
// The first column of a line of width w in r: left x0, centred x0 + width / 2 - min(w, width) / 2,
// right x1 - min(w, x1), any other alignment x0.
int epd_text_line_x(epd_rect r, int align, uint16_t w);
// Draws the text into the source pixmap from (r.x0, r.y0), each line at its alignment in r, or
// erases the pixels it would set; nothing for no text, an id outside 0-6 or an empty slot.
void epd_draw_text(epd* ed, int id, const char* text, epd_rect r, int align);
void epd_erase_text(epd* ed, int id, const char* text, epd_rect r, int align);

// Draws glyph code (0-8362) of the icon font with its top left at (pos.x0, pos.y0); nothing when
// the glyph or the font is missing.
void epd_draw_icon(epd* ed, uint32_t code, epd_rect pos);
// r.x1 = r.x0 + width - 1 and r.y1 = r.y0 + height - 1 of that glyph (width and height 0 when
// missing).
void epd_icon_extent(epd* ed, uint32_t code, epd_rect* r);
