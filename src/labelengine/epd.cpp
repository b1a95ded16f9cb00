// The renderer instance and its drawing cycle. Widgets draw into the source pixmap; a draw copies
// the source into the destination and hands it, with the rectangle that changed, to the driver.
// The draw state is idle, busy (EPD_DRAW_BUSY) or busy with a draw pending (EPD_DRAW_PENDING); a
// busy state ends only through epd_driver_done, at once for a driver that does not answer
// EINPROGRESS.
#include "labelengine/epd.h"

#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstring>

#include "driver/doc_json.h"
#include "driver/report.h"
#include "labelengine/epd_doc.h"
#include "labelengine/epd_internal.h"

namespace {

// The built-in declarations every layout may name: ${font.body} is 2, ${color.white} 3.
const char kBuiltinDecls[] =
    "{'align': {'left': -1,'center': 0,'right': 1},'font': {'title': 0,'subtitle': 1,'body': 2,'small': 3,'tiny': 4,"
    "'code': 5},'color': {'black': 0,'dkgray': 1,'ltgray': 2,'white': 3},'icon': {'ro': 5353,'usbc': 5354,"
    "'alert': 5355}}";
static_assert(sizeof kBuiltinDecls == 228, "227 characters and the NUL");

int32_t nullDraw(epd*, epd_pixmap*, uint32_t, epd_rect)
{
    return 0;
}

void nullWipe(epd* ed)
{
    ++ed->ed_stats.es_wipe;
}

// Orders the property index by name, byte by byte; both arguments must point to epd_prop records.
int propCompare(const void* a, const void* b)
{
    return std::strcmp(static_cast<const epd_prop*>(a)->ep_name, static_cast<const epd_prop*>(b)->ep_name);
}

void noRecordWork(void*, void*) {}

// The highest-numbered shown grid, or -1.
int topGrid(const epd* ed)
{
    // Bits beyond the last grid are masked off first. With grids 0 and 2 shown the value is 0b101,
    // which has 61 leading zeros, so the result is 63 - 61 = 2.
    uint64_t shown = ed->ed_g_show & ((uint64_t(1) << EPD_GRID_COUNT) - 1);
    return shown ? 63 - std::countl_zero(shown) : -1;
}

void freePixmaps(epd* ed)
{
    epd_pixmap_free(ed->ed_vmem, ed->ed_src_pm);
    epd_pixmap_free(ed->ed_vmem, ed->ed_dst_pm);
    epd_pixmap_free(ed->ed_vmem, ed->ed_drv_pm);
    ed->ed_src_pm = ed->ed_dst_pm = ed->ed_drv_pm = nullptr;
}

// Redraws when the top grid changed from before.
void redrawIfTopChanged(epd* ed, int before)
{
    if (topGrid(ed) == before)
        return;
    ed->ed_draw_ctl |= EPD_DRAW_FULL;
    epd_redraw(ed);
}

}  // namespace

// The index is given this offset in epd_create to find the tree node inside each record.
static_assert(sizeof(epd_prop) == 40 && offsetof(epd_prop, ep_node) == 24, "a property record is 40 bytes");

const epd_device_ops epd_null_ops = {nullptr, nullDraw, nullWipe, nullptr, nullptr};

epd* epd_create(epd_mode mode, void* gpio, const epd_device_ops* ops, void* data, uint16_t width, uint16_t height)
{
    if (width == 0)
        return static_cast<epd*>(errmsg_null(EINVAL, "invalid epd width: %u", unsigned(width)));
    if (height == 0)
        return static_cast<epd*>(errmsg_null(EINVAL, "invalid epd height: %u", unsigned(height)));
    auto* ed = static_cast<epd*>(vmem_zalloc(vmem_heap, sizeof(epd), 0));
    if (!ed)
        return static_cast<epd*>(errmsg_null(ENOMEM, "failed to alloc epd"));
    ed->ed_ops = ops;
    ed->ed_data = data;
    ed->ed_vmem = vmem_heap;
    ed->ed_gpio = gpio;
    ed->ed_log = EPD_LOG_LEVEL;
    ed->ed_mode = mode | EPD_MODE_STOPPED;
    // Pixels take two bits, four to a byte, rounded up: 5 x 5 is 25 pixels, and (25 + 3) / 4 gives
    // 7 bytes. The cast keeps the product from overflowing an int.
    ed->ed_size = (uint64_t(width) * height + 3) / 4;
    // The corners are inclusive, so a width of 200 gives x1 = 199. The zero checks above keep the
    // subtraction from wrapping to 65535.
    ed->ed_geom = epd_rect{0, 0, uint16_t(width - 1), uint16_t(height - 1)};
    ed->ed_width = width;
    ed->ed_height = height;
    ed->ed_fg = 0;
    ed->ed_bg = 3;
    ed->ed_stats.es_flim = ~uint64_t(0);
    ed->ed_stats.es_plim = ~uint64_t(0);

    if (epd_doc_init(&ed->ed_prop, ed->ed_vmem, "epd") != 0) {
        vmem_free(vmem_heap, ed, sizeof(epd));
        return static_cast<epd*>(errmsg_null(ENOMEM, "failed to alloc epd"));
    }
    doc_set_root(&ed->ed_prop);
    json_to_bson(&ed->ed_prop, kBuiltinDecls, sizeof kBuiltinDecls);
    tree_init(&ed->ed_props, propCompare, uint32_t(offsetof(epd_prop, ep_node)));

    // Each pixmap is tried only if the one before it was made, so testing the last one covers all
    // three.
    ed->ed_src_pm = epd_pixmap_alloc(ed->ed_vmem, nullptr, width, height, 0, nullptr);
    ed->ed_dst_pm = ed->ed_src_pm ? epd_pixmap_alloc(ed->ed_vmem, nullptr, width, height, 0, nullptr) : nullptr;
    ed->ed_drv_pm = ed->ed_dst_pm ? epd_pixmap_alloc(ed->ed_vmem, nullptr, width, height, 0, nullptr) : nullptr;
    if (!ed->ed_drv_pm) {
        // The allocation logged its failure; nothing of the half-made renderer stays behind.
        freePixmaps(ed);
        tree_fini(&ed->ed_props);
        bson_fini(&ed->ed_prop);
        vmem_free(vmem_heap, ed, sizeof(epd));
        return nullptr;
    }
    for (uint32_t n = 0; n < EPD_GRID_COUNT; ++n) {
        epd_grid* g = &ed->ed_grids[n];
        g->eg_grid = n;
        g->eg_prop = &ed->ed_prop;
        epd_list_init(&g->eg_list);
    }
    epd_pixmap_fill(ed, ed->ed_src_pm, ed->ed_bg);
    return ed;
}

void epd_destroy(epd* ed)
{
    if (!ed)
        return;
    EPD_REQUIRE(ed->ed_mode & EPD_MODE_STOPPED, "epd_destroy on a running renderer");
    // The driver is closed first, while the grids, fonts and pixmaps still exist.
    if (ed->ed_ops && ed->ed_ops->edo_fini)
        ed->ed_ops->edo_fini(ed);
    for (uint32_t n = 0; n < EPD_GRID_COUNT; ++n) {
        epd_free_grid(ed, n);
        EPD_REQUIRE(ed->ed_grids[n].eg_list.l_nodes == 0, "a freed grid still lists widgets");
    }
    for (int id = 0; id < EPD_FONT_COUNT; ++id)
        epd_unload_font(ed, id);
    freePixmaps(ed);
    bson_fini(&ed->ed_prop);
    tree_teardown(&ed->ed_props, noRecordWork, nullptr);
    tree_fini(&ed->ed_props);
    vmem_free(vmem_heap, ed, sizeof(epd));
}

void epd_start(epd* ed)
{
    if (!(ed->ed_mode & EPD_MODE_INITED) && ed->ed_ops && ed->ed_ops->edo_init)
        ed->ed_ops->edo_init(ed, ed->ed_data);
    // edo_init returns nothing; a driver reports failure by setting this bit through
    // epd_driver_error. The return comes before EPD_MODE_INITED is set and leaves the renderer
    // stopped.
    if (ed->ed_mode & EPD_MODE_FAILED) {
        errmsg(EIO, "display failed to initialize");
        return;
    }
    ed->ed_mode |= EPD_MODE_INITED;
    ed->ed_mode &= ~EPD_MODE_STOPPED;
    if (!(ed->ed_mode & EPD_MODE_NODRAW))
        epd_redraw(ed);
}

void epd_stop(epd* ed)
{
    EPD_REQUIRE(!(ed->ed_draw_ctl & EPD_DRAW_BUSY), "epd_stop during a draw");
    ed->ed_mode |= EPD_MODE_STOPPED;
}

void epd_suspend(epd* ed)
{
    if (!ed)
        return;
    epd_log(ed, "epd_suspend\n");
    ed->ed_mode |= EPD_MODE_SUSPENDED;
}

void epd_resume(epd* ed)
{
    if (!ed || !(ed->ed_mode & EPD_MODE_SUSPENDED))
        return;
    epd_log(ed, "epd_resume\n");
    // Must be cleared before the draw, or epd_draw would only store the bits again and return.
    ed->ed_mode &= ~EPD_MODE_SUSPENDED;
    epd_draw(ed, ed->ed_draw_ctl);
}

void epd_update_start(epd* ed, epd_widget* ew)
{
    if (!ed)
        return;
    EPD_REQUIRE(ed->ed_user_busy != UINT32_MAX, "too many update brackets");
    ++ed->ed_user_busy;
    if (ew)
        ed->ed_w_draw |= epd_bit(ew->ew_wgid);
}

void epd_update_done(epd* ed)
{
    if (!ed)
        return;
    EPD_REQUIRE(ed->ed_user_busy > 0, "epd_update_done without epd_update_start");
    // Brackets nest: after two starts the first done leaves the count at 1 and draws nothing, and
    // the second one draws.
    if (--ed->ed_user_busy == 0)
        epd_draw(ed, 0);
}

void epd_redraw(epd* ed)
{
    int top = topGrid(ed);
    ed->ed_w_clip = 0;
    ed->ed_w_draw = 0;
    epd_log(ed, "redraw grid %d (%s)\n", top, epd_grid_name(uint32_t(top)));
    if (top >= 0 && (ed->ed_g_wipe & epd_bit(uint32_t(top))))
        ed->ed_draw_ctl |= EPD_DRAW_WIPE;
    epd_pixmap_fill(ed, ed->ed_src_pm, ed->ed_bg);
    if (top >= 0) {
        // Loaded widgets minus those of the top grid: with 0b1110 loaded and 0b0110 in the grid,
        // widget 3 (0b1000) is left out.
        ed->ed_w_clip = ed->ed_w_used & ~ed->ed_grids[top].eg_w_used;
        epd_draw_grid(ed, uint32_t(top));
    } else {
        // No grid is drawn, so every widget is left out until one is.
        ed->ed_w_clip = ed->ed_w_used;
    }
    // Inside an update bracket the full bit is only noted, because the closing epd_update_done
    // does the drawing and passes no bits of its own.
    if (ed->ed_user_busy > 0)
        ed->ed_draw_ctl |= EPD_DRAW_FULL;
    else
        epd_draw(ed, EPD_DRAW_FULL);
}

void epd_draw_grid(epd* ed, epd_grid_id grid)
{
    if (grid >= EPD_GRID_COUNT)
        return;
    epd_grid* g = &ed->ed_grids[grid];
    // The hook runs before the box is cleared and the list is walked, so changes it makes to the
    // grid show in this same drawing.
    if (g->eg_wake)
        g->eg_wake(ed, grid, g->eg_warg);
    if (!epd_rect_empty(g->eg_geom))
        epd_fill_rect(ed, g->eg_geom, ed->ed_bg);
    for (list_node* n = epd_list_first(&g->eg_list); n; n = epd_list_next(&g->eg_list, n))
        epd_draw_widget(ed, epd_widget_of(n));
}

// Runs one draw from source to driver, or only records the request. While suspended just the bits
// are gathered; while busy EPD_DRAW_PENDING is added too, which makes epd_driver_done start
// another draw.
void epd_draw(epd* ed, uint32_t draw_ctl)
{
    if (ed->ed_mode & EPD_MODE_SUSPENDED) {
        ed->ed_draw_ctl |= draw_ctl;
        return;
    }
    if (ed->ed_draw_ctl & EPD_DRAW_BUSY) {
        ed->ed_draw_ctl |= draw_ctl | EPD_DRAW_PENDING;
        return;
    }
    ed->ed_draw_ctl |= draw_ctl | EPD_DRAW_BUSY;
    // Taken and cleared before the driver gets the picture, so widgets drawn while it is busy
    // count towards the next draw.
    uint64_t drawn = ed->ed_w_draw;
    ed->ed_w_draw = 0;
    epd_pixmap* src = ed->ed_src_pm;
    epd_pixmap* dst = ed->ed_dst_pm;
    // The low four bits hold one flag per colour written since the last copy. With none set the
    // driver is not called, but the busy state entered above must still be ended.
    if ((src->pm_changed & 0xFu) == 0) {
        epd_driver_done(ed);
        return;
    }
    epd_pixmap_copy(ed, src, dst);
    dst->pm_changed = src->pm_changed;
    src->pm_changed = 0;
    // Only the destination is inverted; the source keeps its own colours, so the next copy does
    // not start from an inverted picture.
    if (ed->ed_mode & EPD_MODE_INVERT)
        epd_pixmap_invert(ed, dst);
    epd_rect r = ed->ed_geom;
    // A partial update needs exactly one drawn widget: 0b1000 has one bit and three trailing
    // zeros, so widget 3 gives the rectangle. No widget, several, an empty slot or a full draw
    // keep the whole screen.
    if (!(ed->ed_draw_ctl & EPD_DRAW_FULL) && std::popcount(drawn) == 1) {
        epd_widget* ew = ed->ed_wgids[std::countr_zero(drawn)];
        if (ew)
            r = ew->ew_geom;
    }
    if (!(ed->ed_mode & EPD_MODE_STOPPED) && ed->ed_ops) {
        if (ed->ed_stats.es_wipe == 0 && ed->ed_ops->edo_wipe)
            ed->ed_ops->edo_wipe(ed);
        // Returning here leaves EPD_DRAW_BUSY set, so later draws only queue up until the driver
        // calls epd_driver_done.
        if (ed->ed_ops->edo_draw && ed->ed_ops->edo_draw(ed, dst, ed->ed_draw_ctl, r) == EINPROGRESS)
            return;
    }
    epd_driver_done(ed);
}

void epd_draw_full(epd* ed)
{
    epd_draw(ed, EPD_DRAW_FULL);
}

void epd_set_draw_arg(epd* ed, uint32_t arg)
{
    // Drops an older argument and any full or wipe request before storing the new one. Only four
    // bits fit: 0x1A is kept as 0xA and stored as 0xA00. Nothing is drawn here.
    ed->ed_draw_ctl &= ~(EPD_DRAW_FULL | EPD_DRAW_WIPE | EPD_DRAW_ARG_MASK);
    ed->ed_draw_ctl |= EPD_DRAW_ARG | ((arg & 0xFu) << EPD_DRAW_ARG_SHIFT);
}

void epd_driver_done(epd* ed)
{
    EPD_REQUIRE(ed->ed_draw_ctl & EPD_DRAW_BUSY, "epd_driver_done without a draw");
    uint32_t ctl = ed->ed_draw_ctl;
    ctl &= ~(EPD_DRAW_BUSY | EPD_DRAW_FULL | EPD_DRAW_ARG | EPD_DRAW_WIPE | EPD_DRAW_ARG_MASK);
    // Comes after the finished draw's own full bit is cleared, so the new one survives for the
    // next draw: 0x00E becomes 0x008 above and 0x004 here.
    if (ctl & EPD_DRAW_NEXT_FULL)
        ctl = (ctl & ~EPD_DRAW_NEXT_FULL) | EPD_DRAW_FULL;
    bool pending = ctl & EPD_DRAW_PENDING;
    // Stored without the busy and pending bits before drawing again; with busy still set, epd_draw
    // would only mark itself pending.
    ed->ed_draw_ctl = ctl & ~EPD_DRAW_PENDING;
    if (pending)
        epd_draw(ed, 0);
}

void epd_driver_error(epd* ed, int code, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    errmsg_v(code, format, ap);
    va_end(ap);
    ed->ed_mode |= EPD_MODE_FAILED;
}

void epd_show_grid(epd* ed, epd_grid_id grid)
{
    if (grid >= EPD_GRID_COUNT || (ed->ed_g_show & epd_bit(grid)))
        return;
    ed->ed_g_show |= epd_bit(grid);
    // A grid shown beneath a higher one changes only its bit: with grid 2 on top, showing grid 1
    // redraws nothing.
    if (topGrid(ed) == int(grid)) {
        ed->ed_draw_ctl |= EPD_DRAW_FULL;
        epd_redraw(ed);
    }
}

void epd_hide_grid(epd* ed, epd_grid_id grid)
{
    if (grid >= EPD_GRID_COUNT || !(ed->ed_g_show & epd_bit(grid)))
        return;
    ed->ed_g_show &= ~epd_bit(grid);
    // True only if the hidden grid was the top one. Hiding 2 of grids 0 and 2 leaves 0 on top and
    // redraws; hiding 0 does not. Hiding the last one gives -1 and redraws an empty background.
    if (topGrid(ed) < int(grid)) {
        ed->ed_draw_ctl |= EPD_DRAW_FULL;
        epd_redraw(ed);
    }
}

void epd_show_only_grid(epd* ed, epd_grid_id grid)
{
    if (grid >= EPD_GRID_COUNT || ed->ed_g_show == epd_bit(grid))
        return;
    ed->ed_g_show = epd_bit(grid);
    ed->ed_draw_ctl |= EPD_DRAW_FULL;
    epd_redraw(ed);
}

void epd_toggle_grid(epd* ed, epd_grid_id grid)
{
    if (grid >= EPD_GRID_COUNT)
        return;
    if (ed->ed_g_show & epd_bit(grid))
        epd_hide_grid(ed, grid);
    else
        epd_show_grid(ed, grid);
}

void epd_set_shown_grids(epd* ed, uint64_t remove, uint64_t add)
{
    int before = topGrid(ed);
    uint64_t grids = (uint64_t(1) << EPD_GRID_COUNT) - 1;
    // Removal comes first, so a grid in both sets ends up shown: 0b0011 with remove 0b0010 and add
    // 0b0110 gives 0b0111. Added bits beyond the last grid are ignored.
    ed->ed_g_show = (ed->ed_g_show & ~remove) | (add & grids);
    redrawIfTopChanged(ed, before);
}

bool epd_grid_is_top(epd* ed, epd_grid_id grid)
{
    // The range test also keeps a huge number from turning into -1 in the cast and matching the
    // "no grid" result.
    return grid < EPD_GRID_COUNT && topGrid(ed) == int(grid);
}

void epd_log(epd* ed, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    // A null renderer is accepted and logs at the default level.
    driver_log_message(ed ? ed->ed_log : EPD_LOG_LEVEL, format, ap);
    va_end(ap);
}
