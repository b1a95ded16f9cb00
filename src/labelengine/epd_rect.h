// Label rectangles: four inclusive 16-bit coordinates; the all-zero rectangle stands for none.
#pragma once

#include <cstdint>

struct alignas(8) epd_rect {
    uint16_t x0;  // left column
    uint16_t y0;  // top row
    uint16_t x1;  // right column
    uint16_t y1;  // bottom row
};
static_assert(sizeof(epd_rect) == 8, "a rectangle is one 64-bit word");

// Columns and rows covered, in 16-bit arithmetic (so x1 = x0 - 1 gives 0).
inline uint16_t epd_rect_width(epd_rect r)
{
    return uint16_t(r.x1 - r.x0 + 1);
}
inline uint16_t epd_rect_height(epd_rect r)
{
    return uint16_t(r.y1 - r.y0 + 1);
}

// The rectangle as the one 64-bit word it is compared as.
uint64_t epd_rect_word(epd_rect r);
// True for the all-zero rectangle.
bool epd_rect_empty(epd_rect r);

// x1 >= x0 and y1 >= y0.
bool epd_rect_valid(epd_rect r);
// The column ranges and the row ranges of both intersect.
bool epd_rect_overlap(epd_rect a, epd_rect b);
// inner lies wholly inside outer.
bool epd_rect_contains(epd_rect outer, epd_rect inner);
// Writes the bounding box of a and b into out. When out is a or b and that operand is the empty
// rectangle, the other operand alone counts, so a box can grow from the empty rectangle.
void epd_rect_union(const epd_rect* a, const epd_rect* b, epd_rect* out);
