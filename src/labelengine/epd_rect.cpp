/*
 * Rectangle arithmetic on plain values, with no allocation and no shared state. The tests treat
 * all four sides as inclusive, so rectangles that share a single pixel overlap.
 */
#include "labelengine/epd_rect.h"

#include <cstring>

uint64_t epd_rect_word(epd_rect r)
{
    uint64_t w;
    std::memcpy(&w, &r, sizeof w);
    return w;
}

bool epd_rect_empty(epd_rect r)
{
    return epd_rect_word(r) == 0;
}

bool epd_rect_valid(epd_rect r)
{
    return r.x1 >= r.x0 && r.y1 >= r.y0;
}

bool epd_rect_overlap(epd_rect a, epd_rect b)
{
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

bool epd_rect_contains(epd_rect outer, epd_rect inner)
{
    return inner.x0 >= outer.x0 && inner.x1 <= outer.x1 && inner.y0 >= outer.y0 && inner.y1 <= outer.y1;
}

void epd_rect_union(const epd_rect* a, const epd_rect* b, epd_rect* out)
{
    // Without this case the all-zero operand would pull the box to the origin: (0,0)-(0,0) joined
    // with (10,10)-(20,20) would give (0,0)-(20,20).
    if (out == a && epd_rect_empty(*a)) {
        *out = *b;
        return;
    }
    if (out == b && epd_rect_empty(*b)) {
        *out = *a;
        return;
    }
    epd_rect r;
    r.x0 = a->x0 < b->x0 ? a->x0 : b->x0;
    r.y0 = a->y0 < b->y0 ? a->y0 : b->y0;
    r.x1 = a->x1 > b->x1 ? a->x1 : b->x1;
    r.y1 = a->y1 > b->y1 ? a->y1 : b->y1;
    *out = r;
}
