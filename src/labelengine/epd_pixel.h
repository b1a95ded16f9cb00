// Pixel access inside the engine: two bits per pixel, the first pixel of a byte in its top bits.
// Callers have checked the index against the pixmap's width x height.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint8_t epd_pixel_get(const uint8_t* data, size_t i)
{
    return uint8_t((data[i >> 2] >> (6 - 2 * (i & 3))) & 3);
}

inline void epd_pixel_put(uint8_t* data, size_t i, uint8_t colour)
{
    unsigned shift = unsigned(6 - 2 * (i & 3));
    data[i >> 2] = uint8_t((data[i >> 2] & ~(3u << shift)) | ((colour & 3u) << shift));
}

struct epd_pixmap;

// Writes every pixel from column xa to xb of rows ya to yb, each pair in either order, as
// epd_pixmap_set would (the colour's changed bit when a pixel changed); only the part inside the
// pixmap is visited, whole bytes at a time.
void epd_pixmap_span(epd_pixmap* pm, uint32_t xa, uint32_t ya, uint32_t xb, uint32_t yb, uint8_t colour);

// The colour of an 8-bit grey sample: 255 is white, other values keep their top two bits.
inline uint8_t epd_colour_of_grey(uint8_t sample)
{
    return sample == 255 ? 3 : uint8_t(sample >> 6);
}
