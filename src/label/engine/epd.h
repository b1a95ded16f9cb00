// The renderer record of one e-paper label: its heap, colours, mode bits, drawing surface and
// font slots. The caller serialises every call on one renderer.
#pragma once

#include <cstdint>

#include "label/engine/epd_font.h"
#include "label/engine/epd_pixmap.h"
#include "maker/memvo/vmem.h"

typedef uint32_t epd_mode;

// Font blobs belong to the renderer and are freed when their font is unloaded.
#define EPD_MODE_OWNFONTS 0x20u

struct epd {
    vmem* ed_vmem;            // heap of all the renderer's blocks
    epd_mode ed_mode;         // EPD_MODE_* bits
    uint8_t ed_fg;            // foreground colour, 0 (black)
    uint8_t ed_bg;            // background colour, 3 (white)
    epd_pixmap* ed_src_pm;    // the source pixmap everything is drawn into
    epd_font ed_fonts[EPD_FONT_COUNT];
};
