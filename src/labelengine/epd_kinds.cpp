// The eleven widget kinds. Each draws into the renderer's source pixmap with the raster and text
// primitives; ed_fg and ed_bg are the renderer's foreground and background colours.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "driver/report.h"
#include "labelengine/epd.h"
#include "labelengine/epd_doc.h"
#include "labelengine/epd_draw.h"
#include "labelengine/epd_internal.h"
#include "labelengine/epd_qr.h"
#include "labelengine/epd_text.h"
#include "labelengine/epd_widget.h"

namespace {

int64_t clampPercent(epd_widget* ew)
{
    ew->ew_value = ew->ew_value < 0 ? 0 : ew->ew_value > 100 ? 100 : ew->ew_value;
    return ew->ew_value;
}

// The extent of a content of w x h at the origin, in epd_widget_fit's terms.
epd_rect sizeExtent(int64_t w, int64_t h)
{
    auto side = [](int64_t v) { return uint16_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); };
    return epd_rect{0, 0, side(w), side(h)};
}

// ---- wText: a line or block of text, optionally cropped in the middle to fit its rectangle.

bool narrowerThanText(epd* ed, epd_widget* ew, const char* text)
{
    epd_rect e{0, 0, 0, 0};
    epd_text_extent(ed, int(ew->ew_font), text, &e);
    return epd_rect_width(epd_text_box(ew)) < e.x1;
}

// The text's extent as its rectangle is fitted to it: inside a border, with the room kept from it
// and a whole line high, so that a later text with a descender (a host name, a serial) stays
// inside the box the first one made.
void fitText(epd* ed, epd_widget* ew)
{
    epd_rect e{0, 0, 0, 0};
    epd_text_extent(ed, int(ew->ew_font), ew->ew_text, &e);
    if (ew->ew_border >= 0) {
        const int lines = epd_text_lines(ed, int(ew->ew_font), ew->ew_text, 0, nullptr);
        const int high = lines * epd_text_line_height(ed, int(ew->ew_font));
        e.x1 = uint16_t(e.x1 + 2 * EPD_TEXT_INSET_X);
        e.y1 = uint16_t((e.y1 > high ? e.y1 : high) + 2 * EPD_TEXT_INSET_Y);
    }
    epd_widget_fit(ed, ew, &e);
}

int32_t textInit(epd* ed, epd_widget* ew, bson* doc, const char* name, bson_off off)
{
    if (!ew->ew_text)
        return errmsg_int(EINVAL, "no text string defined for widget: %s", name);
    char* full = ew->ew_text;
    int64_t length = int64_t(std::strlen(full));
    int64_t crop = epd_load_int(ed, ew, doc, off, "crop", -1, -1, length);
    epd_rect saved = ew->ew_geom;
    fitText(ed, ew);
    for (int64_t n = length; crop >= 0 && n > 3 && narrowerThanText(ed, ew, ew->ew_text); --n) {
        // The first n - 1 - crop bytes, "..." and the last crop bytes. Both parts are held to the
        // text's length, so a crop at or beyond n - 1 leaves no head instead of a negative
        // precision (which would print the whole text), and the buffer is exactly their size.
        int64_t head = n - 1 - crop, tail = crop;
        head = head < 0 ? 0 : head > length ? length : head;
        tail = tail < 0 ? 0 : tail > length ? length : tail;
        size_t size = size_t(head + 3 + tail + 1);
        auto* cropped = static_cast<char*>(vmem_alloc(ed->ed_vmem, size, VMEM_NOFAIL));
        std::snprintf(cropped, size, "%.*s...%.*s", int(head), full, int(tail), full + (length - tail));
        if (ew->ew_text != full)
            vmem_strfree(ed->ed_vmem, ew->ew_text);
        ew->ew_text = cropped;
        ew->ew_geom = saved;
        fitText(ed, ew);
    }
    if (ew->ew_text != full)
        vmem_strfree(ed->ed_vmem, full);
    return 0;
}

void textDraw(epd* ed, epd_widget* ew)
{
    epd_draw_text(ed, int(ew->ew_font), ew->ew_text, epd_text_box(ew), ew->ew_align);
}

// ---- wTime: a date and time from ew_value (seconds since 1970) in local time.

constexpr size_t kTimeBuffer = 64;
const char kTimeFormat[] = "%F%n%I:%M%p";

void formatTime(epd_widget* ew)
{
    auto* buf = static_cast<char*>(ew->ew_data);
    if (!buf)
        return;
    time_t t = time_t(ew->ew_value);
    struct tm local {};
    if (!localtime_r(&t, &local) || std::strftime(buf, kTimeBuffer, ew->ew_text ? ew->ew_text : kTimeFormat, &local) == 0)
        buf[0] = '\0';
}

int32_t timeInit(epd* ed, epd_widget* ew, bson*, const char*, bson_off)
{
    ew->ew_size = int64_t(kTimeBuffer);
    ew->ew_data = vmem_zalloc(ed->ed_vmem, kTimeBuffer, VMEM_NOFAIL);
    formatTime(ew);
    epd_rect e{0, 0, 0, 0};
    epd_text_extent(ed, int(ew->ew_font), static_cast<char*>(ew->ew_data), &e);
    epd_widget_fit(ed, ew, &e);
    return 0;
}

void timeDraw(epd* ed, epd_widget* ew)
{
    // A kind switched to time has no buffer until the widget is loaded again.
    auto* buf = static_cast<char*>(ew->ew_data);
    if (!buf)
        return;
    epd_erase_text(ed, int(ew->ew_font), buf, ew->ew_geom, ew->ew_align);
    formatTime(ew);
    epd_draw_text(ed, int(ew->ew_font), buf, ew->ew_geom, ew->ew_align);
}

void timeFini(epd* ed, epd_widget* ew)
{
    if (ew->ew_data)
        vmem_free(ed->ed_vmem, ew->ew_data, kTimeBuffer);
    ew->ew_data = nullptr;
}

// ---- wCode: a QR code of ew_text, each module a scale x scale square.

void codeSize(epd* ed, epd_widget* ew, epd_rect* extent)
{
    uint8_t symbol[QR_BUFFER_LEN];
    int n = ew->ew_text && qr_encode_text(ew->ew_text, symbol) == 0 ? qr_get_size(symbol) : 0;
    int64_t scale = ew->ew_size < 1 ? 1 : ew->ew_size;
    epd_pixmap_free(ed->ed_vmem, static_cast<epd_pixmap*>(ew->ew_data));
    ew->ew_data = nullptr;
    int64_t side = int64_t(n) * scale;
    // A picture larger than the label could never be shown whole; it is not made at all.
    if (side > int64_t(ed->ed_width) || side > int64_t(ed->ed_height)) {
        errmsg(EOVERFLOW, "%s: qr code of %d modules at scale %jd exceeds the label", ew->ew_name, n, intmax_t(scale));
        n = 0;
        side = 0;
    }
    if (side > 0) {
        auto* pm = epd_pixmap_alloc(ed->ed_vmem, nullptr, uint16_t(side), uint16_t(side), 0, nullptr);
        if (pm) {
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    uint16_t px = uint16_t(x * scale), py = uint16_t(y * scale);
                    epd_rect m{px, py, uint16_t(px + scale - 1), uint16_t(py + scale - 1)};
                    epd_pixmap_fill_rect(pm, m, qr_get_module(symbol, x, y) ? 0 : 3);
                }
            pm->pm_changed = 0;
        }
        ew->ew_data = pm;
    }
    *extent = epd_rect{0, 0, uint16_t(side), uint16_t(side)};
}

int32_t codeInit(epd* ed, epd_widget* ew, bson* doc, const char* name, bson_off off)
{
    if (!ew->ew_text)
        return errmsg_int(EINVAL, "no text string defined for qr code: %s", name);
    int64_t scale = epd_load_int(ed, ew, doc, off, "scale", 1, INT64_MIN, INT64_MAX);
    if (scale < 1)
        return errmsg_int(EINVAL, "invalid scale=%d: %s", int(scale), name);
    ew->ew_size = scale;
    epd_rect e{};
    codeSize(ed, ew, &e);
    if (e.x1 > 0 && !ew->ew_data)
        return -1;  // the picture's allocation failed
    epd_widget_fit(ed, ew, &e);
    return 0;
}

void pictureDraw(epd* ed, epd_widget* ew)
{
    if (ew->ew_data)
        epd_draw_pixmap(ed, static_cast<const epd_pixmap*>(ew->ew_data), ew->ew_geom);
}

void pictureFini(epd* ed, epd_widget* ew)
{
    epd_pixmap_free(ed->ed_vmem, static_cast<epd_pixmap*>(ew->ew_data));
    ew->ew_data = nullptr;
}

// ---- wLogo: a picture from base64 EpPx or PGM text, with its transparency mask.

int32_t logoInit(epd* ed, epd_widget* ew, bson* doc, const char* name, bson_off off)
{
    uint32_t len = 0;
    const char* text = nullptr;
    if (int err = bson_get(doc, off, "data", nullptr, BSON_STRING, &len, &text); err != 0)
        return errmsg_int(err, "%s: failed to load data", name);
    auto* pm = epd_pixmap_decode(ed->ed_vmem, text, len ? len - 1 : 0);
    if (!pm)
        return errmsg_int(EINVAL, "%s: failed to load pixmap data", name);
    ew->ew_data = pm;
    epd_rect e = sizeExtent(pm->pm_width, pm->pm_height);
    epd_widget_fit(ed, ew, &e);
    return 0;
}

// ---- wIcon: one glyph of the icon font, its number in ew_value.

bool iconInRange(const epd_widget* ew)
{
    return ew->ew_value >= 0 && ew->ew_value < EPD_ICON_CODES;
}

int32_t iconInit(epd* ed, epd_widget* ew, bson*, const char*, bson_off)
{
    epd_rect e{};
    if (iconInRange(ew)) {
        epd_rect g{0, 0, 0, 0};
        epd_icon_extent(ed, uint32_t(ew->ew_value), &g);
        e = sizeExtent(int64_t(uint16_t(g.x1 + 1)), int64_t(uint16_t(g.y1 + 1)));
    } else {
        e = sizeExtent(epd_rect_width(ew->ew_geom), epd_rect_height(ew->ew_geom));
    }
    epd_widget_fit(ed, ew, &e);
    return 0;
}

void iconDraw(epd* ed, epd_widget* ew)
{
    epd_fill_rect(ed, ew->ew_geom, ed->ed_bg);
    if (iconInRange(ew))
        epd_draw_icon(ed, uint32_t(ew->ew_value), ew->ew_geom);
}

// ---- wHBar: segments 6 pixels wide at a pitch of 8, value percent of them filled.

void hbarDraw(epd* ed, epd_widget* ew)
{
    int64_t value = clampPercent(ew);
    const epd_rect& g = ew->ew_geom;
    int64_t width = epd_rect_width(g);
    int64_t n = width / 8 + (width % 8 >= 6 ? 1 : 0);
    // value / 100 x n in whole segments: multiplied first, as integer division of the value by
    // 100 alone would fill nothing below 100.
    int64_t filled = value * n / 100;
    epd_fill_rect(ed, g, ed->ed_bg);
    for (int64_t i = 0; i < n; ++i) {
        epd_rect seg{uint16_t(g.x0 + 8 * i), g.y0, uint16_t(g.x0 + 8 * i + 5), g.y1};
        bool on = i < filled;
        epd_fill_rect(ed, seg, on ? 0 : 2);
        epd_draw_rect(ed, seg, on ? 0 : 1);
    }
}

// ---- wPBar: a caption over a progress bar.

int32_t pbarInit(epd* ed, epd_widget* ew, bson*, const char*, bson_off)
{
    epd_rect e{ew->ew_geom.x0, ew->ew_geom.y0, 0, 0};
    epd_text_extent(ed, int(ew->ew_font), ew->ew_text, &e);
    int64_t textHeight = int64_t(e.y1) - e.y0;
    epd_widget_fit(ed, ew, &e);
    ew->ew_size = int64_t(epd_rect_height(ew->ew_geom)) - textHeight - 2;
    return 0;
}

void pbarDraw(epd* ed, epd_widget* ew)
{
    int64_t value = clampPercent(ew);
    const epd_rect& g = ew->ew_geom;
    epd_draw_text(ed, int(ew->ew_font), ew->ew_text, g, ew->ew_align);
    if (ew->ew_size < 0)
        return;
    int64_t top = int64_t(g.y1) - ew->ew_size;
    epd_rect bar{g.x0, uint16_t(top < g.y0 ? g.y0 : top), g.x1, g.y1};
    epd_fill_rect(ed, bar, ed->ed_bg);
    epd_rect done = bar;
    done.x1 = uint16_t(g.x0 + value * (int64_t(g.x1) - g.x0) / 100);
    epd_fill_rect(ed, done, 0);
    epd_draw_rect(ed, bar, ed->ed_fg);
}

// ---- wRect: a filled or outlined rectangle.

void rectDraw(epd* ed, epd_widget* ew)
{
    if (ew->ew_value >= 0)
        epd_fill_rect(ed, ew->ew_geom, uint8_t(ew->ew_value < 3 ? ew->ew_value : 3));
    else
        epd_draw_rect(ed, ew->ew_geom, ed->ed_fg);
}

// ---- wRing: four quarter glyphs clockwise from the top right, with a centred caption.

#define EPD_RING_GLYPH 5301u

int32_t ringInit(epd* ed, epd_widget* ew, bson*, const char*, bson_off)
{
    epd_rect g{0, 0, 0, 0};
    epd_icon_extent(ed, EPD_RING_GLYPH, &g);
    int64_t w = uint16_t(g.x1 + 1), h = uint16_t(g.y1 + 1);
    epd_rect e = sizeExtent(2 * w + 4, 2 * h + 4);
    epd_widget_fit(ed, ew, &e);
    return 0;
}

uint32_t quarterGlyph(uint32_t base, int64_t lo, int64_t hi, int64_t value)
{
    if (value <= lo)
        return base;
    if (value >= hi)
        return base + 2;
    return value - lo >= (hi - lo) / 2 ? base + 1 : base;
}

void ringDraw(epd* ed, epd_widget* ew)
{
    int64_t value = clampPercent(ew);
    const epd_rect& g = ew->ew_geom;
    epd_fill_rect(ed, g, ed->ed_bg);
    int64_t hw = (int64_t(epd_rect_width(g)) - 4) / 2, hh = (int64_t(epd_rect_height(g)) - 4) / 2;
    struct Quarter {
        int64_t x, y;
        uint32_t base;
        int64_t lo, hi;
    } quarters[4] = {
        {g.x0 + hw + 4, g.y0, EPD_RING_GLYPH, 0, 25},
        {g.x0 + hw + 4, g.y0 + hh + 4, EPD_RING_GLYPH + 3, 26, 50},
        {g.x0, g.y0 + hh + 4, EPD_RING_GLYPH + 6, 51, 75},
        {g.x0, g.y0, EPD_RING_GLYPH + 9, 76, 100},
    };
    for (const Quarter& q : quarters)
        if (q.x >= 0 && q.y >= 0)
            epd_draw_icon(ed, quarterGlyph(q.base, q.lo, q.hi, value), epd_rect{uint16_t(q.x), uint16_t(q.y), 0, 0});
    if (!ew->ew_text)
        return;
    epd_rect e{0, 0, 0, 0};
    epd_text_extent(ed, int(ew->ew_font), ew->ew_text, &e);
    int64_t top = int64_t(g.y0) + hh + 2 - int64_t(e.y1) / 2 - 1;
    epd_rect box{uint16_t(g.x0 + 4), uint16_t(top < 0 ? 0 : top), uint16_t(g.x1 >= 8 ? g.x1 - 8 : 0), g.y1};
    epd_draw_text(ed, int(ew->ew_font), ew->ew_text, box, EPD_ALIGN_CENTER);
}

// ---- wDecl: a declaration block, the grid's own property document.

int32_t declInit(epd* ed, epd_widget* ew, bson* doc, const char* name, bson_off off)
{
    auto* props = static_cast<bson*>(vmem_zalloc(vmem_heap, sizeof(bson), VMEM_NOFAIL));
    if (epd_doc_init(props, vmem_heap, ew->ew_name) != 0) {
        vmem_free(vmem_heap, props, sizeof(bson));
        return errmsg_int(EINVAL, "failed to load props: %s", name);
    }
    ew->ew_data = props;
    ew->ew_grid->eg_prop = props;
    int failed = 0;
    uint8_t type = 0;
    const char* child = nullptr;
    for (bson_iter it = bson_first(&ed->ed_prop, 0); bson_next(&ed->ed_prop, &it, &type, &child, nullptr);)
        failed |= bson_copy(&ed->ed_prop, 0, props, 0, child, type);
    for (bson_iter it = bson_first(doc, off); bson_next(doc, &it, &type, &child, nullptr);)
        failed |= bson_copy(doc, off, props, 0, child, type);
    ew->ew_geom = epd_rect{};
    if (failed)
        return errmsg_int(EINVAL, "failed to load props: %s", name);
    return 0;
}

void declFini(epd* ed, epd_widget* ew)
{
    auto* props = static_cast<bson*>(ew->ew_data);
    if (!props)
        return;
    if (ew->ew_grid && ew->ew_grid->eg_prop == props)
        ew->ew_grid->eg_prop = &ed->ed_prop;
    bson_fini(props);
    vmem_free(vmem_heap, props, sizeof(bson));
    ew->ew_data = nullptr;
}

const epd_widget_ops kCode{codeInit, codeSize, pictureDraw, pictureFini};
const epd_widget_ops kDecl{declInit, nullptr, nullptr, declFini};
const epd_widget_ops kIcon{iconInit, nullptr, iconDraw, nullptr};
const epd_widget_ops kLogo{logoInit, nullptr, pictureDraw, pictureFini};
const epd_widget_ops kNull{nullptr, nullptr, nullptr, nullptr};
const epd_widget_ops kHBar{nullptr, nullptr, hbarDraw, nullptr};
const epd_widget_ops kPBar{pbarInit, nullptr, pbarDraw, nullptr};
const epd_widget_ops kRect{nullptr, nullptr, rectDraw, nullptr};
const epd_widget_ops kRing{ringInit, nullptr, ringDraw, nullptr};
const epd_widget_ops kText{textInit, nullptr, textDraw, nullptr};
const epd_widget_ops kTime{timeInit, nullptr, timeDraw, timeFini};

const struct {
    const char* name;
    const epd_widget_ops* ops;
} kKinds[] = {
    {"wCode", &kCode}, {"wDecl", &kDecl}, {"wIcon", &kIcon}, {"wLogo", &kLogo}, {"wNull", &kNull}, {"wHBar", &kHBar},
    {"wPBar", &kPBar}, {"wRect", &kRect}, {"wRing", &kRing}, {"wText", &kText}, {"wTime", &kTime},
};

}  // namespace

const epd_widget_ops* epd_widget_kind(const char* name, const char** kind_name)
{
    for (const auto& k : kKinds)
        if (name && std::strcmp(name, k.name) == 0) {
            if (kind_name)
                *kind_name = k.name;
            return k.ops;
        }
    return nullptr;
}
