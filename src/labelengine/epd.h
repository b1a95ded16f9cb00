// The renderer instance of one e-paper label: its heap, three pixmaps, seven font slots, ten grids
// of up to 64 widgets, the root property document with its index, and the drawing cycle that
// hands changed pictures to a display driver.
//
// The renderer takes no locks: its owner serialises every call, driver completions included.
// Calls that break its rules (stopping during a draw, unbalanced update brackets, a completion
// without a draw, freeing grids or destroying while running) stop the process with a message.
#pragma once

#include <cstdint>
#include <cstdio>

#include "labelengine/epd_font.h"
#include "labelengine/epd_grid.h"
#include "labelengine/epd_pixmap.h"
#include "labelengine/epd_rect.h"
#include "labelengine/epd_widget.h"
#include "maker/arbel/tree.h"
#include "maker/memvo/vmem.h"
#include "maker/norb/norb.h"

typedef uint32_t epd_mode;

// Set at creation and by epd_stop, cleared by a successful epd_start; epd_free_grid and
// epd_destroy require it; while set a draw stops at the destination pixmap.
#define EPD_MODE_STOPPED 0x01u
// The destination pixmap is inverted before it goes to the driver.
#define EPD_MODE_INVERT 0x02u
// epd_start does not redraw.
#define EPD_MODE_NODRAW 0x04u
// The display failed to initialise (set by epd_driver_error, never cleared by the renderer).
#define EPD_MODE_FAILED 0x08u
// edo_init has run.
#define EPD_MODE_INITED 0x10u
// Font blobs belong to the renderer and are freed when their font is unloaded.
#define EPD_MODE_OWNFONTS 0x20u
// Draws are held back until epd_resume.
#define EPD_MODE_SUSPENDED 0x40u

// Draw control bits (ed_draw_ctl), handed to edo_draw as they stand.
#define EPD_DRAW_PENDING 0x001u    // a draw was asked for while the driver was busy
#define EPD_DRAW_BUSY 0x002u       // the driver is busy with a draw
#define EPD_DRAW_FULL 0x004u       // full update of the whole screen
#define EPD_DRAW_NEXT_FULL 0x008u  // set by the driver: the next draw is full
#define EPD_DRAW_ARG 0x010u        // the draw carries a driver argument
#define EPD_DRAW_WIPE 0x020u       // the shown grid asks for a wipe
#define EPD_DRAW_ARG_MASK 0xF00u   // the 4-bit driver argument
#define EPD_DRAW_ARG_SHIFT 8

// The renderer's log level.
#define EPD_LOG_LEVEL 7

struct epd_stat {
    uint64_t es_wipe;  // wipes so far (the renderer wipes while it is 0)
    uint64_t es_full;
    uint64_t es_fseq;
    uint64_t es_flim;  // all ones at creation
    uint64_t es_part;
    uint64_t es_pseq;
    uint64_t es_plim;  // all ones at creation
};

// A display driver, kept by reference. edo_draw and edo_wipe are required.
struct epd_device_ops {
    // Prepares the display; called by epd_start until it has run once. A driver that fails calls
    // epd_driver_error.
    void (*edo_init)(epd* ed, void* data);
    // Shows the picture; the rectangle is the whole screen or the one widget that changed.
    // EINPROGRESS: the driver finishes later and then calls epd_driver_done; anything else: done.
    int32_t (*edo_draw)(epd* ed, epd_pixmap* pm, uint32_t draw_ctl, epd_rect r);
    // Clears the display; called before a draw while es_wipe is 0; counts itself in es_wipe.
    void (*edo_wipe)(epd* ed);
    // The display's interrupt; the renderer never calls it.
    void (*edo_intr)(epd* ed);
    // Called first by epd_destroy.
    void (*edo_fini)(epd* ed);
};

// The driver of a host without a display: no init, a draw that returns 0 at once, a wipe that only
// counts itself, no interrupt, no fini.
extern const epd_device_ops epd_null_ops;

struct epd {
    const epd_device_ops* ed_ops;  // the display driver
    void* ed_data;                 // the driver's context
    vmem* ed_vmem;                 // heap of all the renderer's blocks
    // Slots of a hardware display driver; the renderer only stores ed_gpio (epd_create's second
    // argument).
    void* ed_udev;
    void* ed_gpio;
    uint64_t ed_to;
    FILE* ed_fp;
    epd_pixmap* ed_src_pm;  // source pixmap: widgets draw into it
    epd_pixmap* ed_dst_pm;  // destination pixmap: the picture handed to the driver
    epd_pixmap* ed_drv_pm;  // the driver's pixmap, only allocated and freed here
    uint32_t ed_user_busy;  // open update brackets
    uint32_t ed_draw_ctl;   // EPD_DRAW_* bits
    int32_t ed_log;         // level of the renderer's log lines
    uint32_t ed_model, ed_wake, ed_intr;  // the driver's fields
    epd_mode ed_mode;                     // EPD_MODE_* bits
    uint64_t ed_size;                     // pixel bytes of a full-screen pixmap
    epd_rect ed_geom;                     // (0, 0, width - 1, height - 1)
    uint32_t ed_width, ed_height;
    uint8_t ed_fg;  // foreground colour, 0 (black)
    uint8_t ed_bg;  // background colour, 3 (white)
    epd_font ed_fonts[EPD_FONT_COUNT];
    epd_grid ed_grids[EPD_GRID_COUNT];
    epd_widget* ed_wgids[EPD_WIDGET_COUNT];  // widgets by number
    // Sets, bit n for grid or widget number n.
    uint64_t ed_g_show;  // shown grids
    uint64_t ed_g_wipe;  // grids whose redraw asks the driver for a wipe
    uint64_t ed_w_used;  // loaded widgets
    uint64_t ed_w_hide;  // hidden widgets
    uint64_t ed_w_draw;  // widgets drawn since the last draw began
    uint64_t ed_w_clip;  // widgets left out of drawing: those not of the drawn grid
    epd_stat ed_stats;
    bson ed_prop;   // root property document
    tree ed_props;  // property index (epd_prop records by name)
};

// A stopped renderer of width x height on the default heap with the mode bits, the driver and its
// context, or null after "invalid epd width: %u" / "invalid epd height: %u" (EINVAL) or a failed
// allocation (whatever was made is freed again).
epd* epd_create(epd_mode mode, void* gpio, const epd_device_ops* ops, void* data, uint16_t width, uint16_t height);
// Frees a stopped renderer with its grids, fonts, pixmaps and documents; null is ignored.
void epd_destroy(epd* ed);
// Initialises the display once and, unless it failed, runs and redraws (unless EPD_MODE_NODRAW).
void epd_start(epd* ed);
// Marks the renderer stopped; never during a draw.
void epd_stop(epd* ed);
// Holds draws back; epd_resume runs one draw with the bits asked for meanwhile. Null is ignored.
void epd_suspend(epd* ed);
void epd_resume(epd* ed);

// Update brackets around widget changes: the outermost close draws. A widget given to the start
// joins the widgets drawn. Null is ignored.
void epd_update_start(epd* ed, epd_widget* ew);
void epd_update_done(epd* ed);

// Redraws the top shown grid into the source pixmap and draws the whole screen.
void epd_redraw(epd* ed);
// The grid's wake hook, its box cleared, then its widgets in load order.
void epd_draw_grid(epd* ed, epd_grid_id grid);
// Hands the source to the driver with the bits (see the drawing cycle in epd.cpp).
void epd_draw(epd* ed, uint32_t draw_ctl);
void epd_draw_full(epd* ed);
void epd_set_draw_arg(epd* ed, uint32_t arg);

// The driver finished a draw it answered with EINPROGRESS.
void epd_driver_done(epd* ed);
// The driver failed: logs the message with its code and sets EPD_MODE_FAILED.
void epd_driver_error(epd* ed, int code, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The shown grids (the top one is drawn).
void epd_show_grid(epd* ed, epd_grid_id grid);
void epd_hide_grid(epd* ed, epd_grid_id grid);
void epd_show_only_grid(epd* ed, epd_grid_id grid);
void epd_toggle_grid(epd* ed, epd_grid_id grid);
void epd_set_shown_grids(epd* ed, uint64_t remove, uint64_t add);
bool epd_grid_is_top(epd* ed, epd_grid_id grid);

// A log line at the renderer's level.
void epd_log(epd* ed, const char* format, ...) __attribute__((format(printf, 2, 3)));
