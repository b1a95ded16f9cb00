// Raster primitives on the renderer's source pixmap. Every pixel goes through epd_pixmap_set, so
// drawing clips pixel by pixel and keeps the changed-colour mask.
#pragma once

#include <cstdint>

#include "labelengine/epd_pixmap.h"
#include "labelengine/epd_rect.h"

struct epd;

// Rows y0..y1 of columns x0..x1 (the columns in either order) in the colour.
void epd_fill_rect(epd* ed, epd_rect r, uint8_t colour);
// The four edges of the rectangle in the colour.
void epd_draw_rect(epd* ed, epd_rect r, uint8_t colour);
// The pixels of the rectangle whose column and row have the same parity.
void epd_fill_checker(epd* ed, epd_rect r, uint8_t colour);

// Copies the picture with its top left at (pos.x0, pos.y0), as far as the source pixmap reaches,
// leaving out pixels whose colour is in the picture's transparency mask; nothing when the position
// lies at or beyond the source pixmap's width or height.
void epd_draw_pixmap(epd* ed, const epd_pixmap* pm, epd_rect pos);
// Visits the same pixels as epd_draw_pixmap and writes the background colour instead.
void epd_erase_pixmap(epd* ed, const epd_pixmap* pm, epd_rect pos);
