// Binary PGM ("P5") pictures into and out of pixmaps.
#pragma once

#include <cstddef>

#include "labelengine/epd_pixmap.h"

// A new pixmap from a P5 image: the tag, width, height and maxval, each after white space, then
// exactly one white-space character and one byte per pixel (exactly width x height bytes).
// Maxval 128-255: the bytes are 8-bit samples (255 white, others shifted right by 6). Maxval
// 1-127: each byte is scaled to 0-255 (value x 255 / maxval, rounded; values above maxval count
// as maxval) and then read as an 8-bit sample. Returns null after "invalid pgm input stream",
// "missing or invalid pgm.type" / ".width" / ".height" / ".maxval", "invalid pgm.tag: %s",
// "invalid pgm.dim: %d x %d" (sides of 1-65535), "invalid pgm.max: %d", "unsupported pgm.max: %d"
// (above 255), "invalid pgm.data: need %zu bytes, have %zu bytes" (all EINVAL), or an
// allocation message.
epd_pixmap* epd_pgm_import(vmem* heap, const void* bytes, size_t count);

// Writes the pixmap as "P5\n<width> <height>\n255\n" and one byte per pixel (colours 0-3 as 0,
// 64, 128, 255), at most size bytes of it (buffer may be null with size 0). Returns the bytes the
// whole image needs.
size_t epd_pgm_export(const epd_pixmap* pm, void* buffer, size_t size);
