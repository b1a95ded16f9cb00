/*
 * Turns the elements of a BSON document into widgets and redraws them when their text, value, kind
 * or picture changes. epd_load_widget reads the common keys, anchors the rectangle, runs the
 * kind's ewo_init, and enters the widget in its grid and in ed_wgids only when nothing has failed.
 * A widget's number picks its bit in the renderer's used, hidden, clipped and drawn sets and in
 * its grid's set. The text, value and picture setters store the new state first, let ewo_size
 * recompute where the kind has one, and then draw.
 */
#include "labelengine/epd_widget.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/report.h"
#include "labelengine/epd.h"
#include "labelengine/epd_draw.h"
#include "labelengine/epd_internal.h"
#include "labelengine/epd_text.h"

void epd_fatal(const char* what)
{
    std::fprintf(stderr, "epd: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// An empty list is a ring of the anchor alone, so append and remove can follow both neighbours
// without testing for null.
void epd_list_init(list* l)
{
    l->l_off = 0;
    l->l_nodes = 0;
    l->l_anchor.n_prev = &l->l_anchor;
    l->l_anchor.n_next = &l->l_anchor;
}

void epd_list_append(list* l, list_node* n)
{
    n->n_prev = l->l_anchor.n_prev;
    n->n_next = &l->l_anchor;
    l->l_anchor.n_prev->n_next = n;
    l->l_anchor.n_prev = n;
    ++l->l_nodes;
}

void epd_list_remove(list* l, list_node* n)
{
    n->n_prev->n_next = n->n_next;
    n->n_next->n_prev = n->n_prev;
    n->n_prev = n->n_next = nullptr;
    --l->l_nodes;
}

namespace {

// -1 has every bit set, so after one failed step no later OR can bring ew_errs back to 0. A null
// widget is accepted and skipped.
void markFailed(epd_widget* ew)
{
    if (ew)
        ew->ew_errs |= -1;
}

int64_t wMax(int64_t a, int64_t b)
{
    return a > b ? a : b;
}

int64_t wMin(int64_t a, int64_t b)
{
    return a < b ? a : b;
}

bool rectEmpty(const epd_widget* ew)
{
    return epd_rect_empty(ew->ew_geom);
}

// Drops the bit of every property record's dependents.
void dropDependency(void* record, void* a, void*)
{
    static_cast<epd_prop*>(record)->ep_deps &= ~*static_cast<const uint64_t*>(a);
}

// The kinds whose data is a picture, which a new picture may replace (and which free it). Any
// other kind's data is no picture, or it would never be freed.
bool holdsPicture(const epd_widget* ew)
{
    return ew->ew_kind == epd_widget_kind("wLogo", nullptr) || ew->ew_kind == epd_widget_kind("wCode", nullptr);
}

}  // namespace

int64_t epd_load_int(epd* ed, epd_widget* ew, bson* doc, bson_off off, const char* key, int64_t dflt,
                     int64_t minimum, int64_t maximum)
{
    bson_off at = 0;
    uint8_t type = 0;
    if (!bson_exists(doc, off, key, &at, &type))
        return dflt;
    int64_t value = dflt;
    if (type == BSON_INT64) {
        if (int err = bson_get(doc, at, nullptr, nullptr, BSON_INT64, &value); err != 0) {
            errmsg(err, "%s: failed to load string", key);
            markFailed(ew);
            return dflt;
        }
    } else if (type == BSON_STRING) {
        uint32_t len = 0;
        const char* text = nullptr;
        if (int err = bson_get(doc, at, nullptr, nullptr, BSON_STRING, &len, &text); err != 0) {
            errmsg(err, "%s: failed to load string", key);
            markFailed(ew);
            return dflt;
        }
        value = epd_eval_int(ed, ew, key, text);
    } else {
        errmsg(EINVAL, "%s: failed to load string", key);
        markFailed(ew);
        return dflt;
    }
    // The default passes even outside the range: with default -1 and minimum 0, a top of -1 counts
    // as not given, while -2 is refused.
    if (value != dflt && (value < minimum || value > maximum)) {
        errmsg(EOVERFLOW, "%s: value not in range %jd-%jd: %jd", key, intmax_t(minimum), intmax_t(maximum),
               intmax_t(value));
        markFailed(ew);
        return dflt;
    }
    return value;
}

char* epd_load_string(epd* ed, epd_widget*, bson* doc, bson_off off, const char* key)
{
    uint32_t len = 0;
    const char* text = nullptr;
    // A value of another type gives null without a message, since "value" may also be an integer,
    // which epd_load_int reads. The caller owns the copy.
    if (bson_get(doc, off, key, nullptr, BSON_STRING, &len, &text) != 0)
        return nullptr;
    return vmem_strdup(ed->ed_vmem, text, VMEM_NOFAIL);
}

char* epd_load_eval_string(epd* ed, epd_widget* ew, bson* doc, bson_off off, const char* key)
{
    bson_off at = 0;
    uint8_t type = 0;
    if (!bson_exists(doc, off, key, &at, &type))
        return nullptr;
    uint32_t len = 0;
    const char* text = nullptr;
    int err = type == BSON_STRING ? bson_get(doc, at, nullptr, nullptr, BSON_STRING, &len, &text) : EINVAL;
    if (err != 0) {
        errmsg(err, "%s: failed to load string", key);
        markFailed(ew);
        return nullptr;
    }
    char* value = epd_eval_string(ed, ew, text);
    if (!value) {
        errmsg(EINVAL, "%s: failed to eval string", key);
        markFailed(ew);
    }
    return value;
}

// A side of 0 counts as not given, which is how epd_load_widget stores a missing one. The
// alignment picks the side that is kept, and the content's size sets the other. A rectangle that
// already has x1 > x0 and y1 > y0 matches none of the cases and is only cut to the label.
void epd_widget_fit(epd* ed, epd_widget* ew, const epd_rect* extent)
{
    // Content of no width or height still takes one pixel, so that an empty text keeps a place.
    int64_t w = wMax(int64_t(extent->x1) - extent->x0, 1), h = wMax(int64_t(extent->y1) - extent->y0, 1);
    int64_t ew_ = ed->ed_width, x0 = ew->ew_geom.x0, y0 = ew->ew_geom.y0, x1 = ew->ew_geom.x1, y1 = ew->ew_geom.y1;
    if (ew->ew_align == EPD_ALIGN_LEFT && y1 == 0 && x1 == 0) {
        y1 = y0 + h - 1;
        x1 = x0 + w - 1;
    } else if (ew->ew_align == EPD_ALIGN_CENTER && x0 == 0 && x1 == 0) {
        // Both halves round down: on a label 200 wide, content of 50 or 51 columns gets columns 75
        // to 125.
        x0 = ew_ / 2 - w / 2;
        x1 = ew_ / 2 + w / 2;
    } else if (ew->ew_align == EPD_ALIGN_RIGHT && y1 == 0 && x0 == 0) {
        y1 = y0 + h - 1;
        // With x1 = 199 and w = 50 the first column is 150; with x1 = 30 it is -19, which the
        // clamp below raises to 0.
        x0 = x1 - w + 1;
    }
    // At most one column (or row): the content gives the size. A side that runs backwards (a top
    // without a bottom leaves the bottom at 0) is measured from its start too, or the widget
    // would be refused for a key it was never given.
    if (x1 <= x0)
        x1 = x0 + w - 1;
    if (y1 <= y0)
        y1 = y0 + h - 1;
    // Content wider than the label starts at its first column rather than before it.
    x0 = wMax(x0, 0);
    y0 = wMax(y0, 0);
    x1 = wMin(x1, int64_t(ed->ed_width) - 1);
    y1 = wMin(y1, int64_t(ed->ed_height) - 1);
    ew->ew_geom = epd_rect{uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1)};
}

int epd_load_widget(epd* ed, epd_grid* grid, bson* doc, const char* name, bson_off off)
{
    // With all 64 bits taken the search below would find no free bit and run past the set, so a
    // full set is refused first.
    if (ed->ed_w_used == ~uint64_t(0))
        return errmsg_int(EOVERFLOW, "%s: too many widgets", name);
    auto* ew = static_cast<epd_widget*>(vmem_zalloc(ed->ed_vmem, sizeof(epd_widget), VMEM_NOFAIL));
    ew->ew_name = vmem_strdup(ed->ed_vmem, name, VMEM_NOFAIL);
    // ew_kind needs a table from the start, because ewo_init is looked up through it even when the
    // kind key turns out bad.
    ew->ew_kind = epd_widget_kind("wNull", &ew->ew_kind_name);
    ew->ew_grid = grid;
    uint32_t n = 0;
    // The lowest free number is taken: with 0, 1 and 3 in use, n becomes 2. It is marked as used
    // only at the end, once loading has succeeded.
    while (ed->ed_w_used & epd_bit(n))
        ++n;
    ew->ew_wgid = n;
    ew->ew_font = 2;
    ew->ew_border = -1;
    ew->ew_bg = -1;
    ew->ew_align = EPD_ALIGN_LEFT;
    ew->ew_value = -1;

    bson_off at = 0;
    uint8_t type = 0;
    if (bson_exists(doc, off, "kind", &at, &type)) {
        uint32_t len = 0;
        const char* kind = nullptr;
        int err = type == BSON_STRING ? bson_get(doc, at, nullptr, nullptr, BSON_STRING, &len, &kind) : EINVAL;
        const char* kindName = nullptr;
        const epd_widget_ops* ops = err == 0 ? epd_widget_kind(kind, &kindName) : nullptr;
        // A bad key only marks the widget and loading goes on, so one pass can log several
        // failures before ew_errs is tested.
        if (err != 0) {
            errmsg(err, "%s: failed to load kind", name);
            markFailed(ew);
        } else if (!ops) {
            errmsg(EINVAL, "%s: invalid kind: %s", name, kind);
            markFailed(ew);
        } else {
            ew->ew_kind = ops;
            ew->ew_kind_name = kindName;
        }
    }
    // "show" is read after "hide", so it decides when both are given: both true leaves the widget
    // visible. A value that is not a boolean is ignored.
    static const char* const kVisibilityKeys[] = {"hide", "show"};
    for (const char* key : kVisibilityKeys) {
        bool value = false;
        if (bson_get(doc, off, key, nullptr, BSON_BOOL, &value) != 0)
            continue;
        bool hidden = key[0] == 'h' ? value : !value;
        if (hidden)
            ed->ed_w_hide |= epd_bit(n);
        else
            ed->ed_w_hide &= ~epd_bit(n);
    }
    int64_t W = ed->ed_width, H = ed->ed_height;
    ew->ew_align = epd_align(epd_load_int(ed, ew, doc, off, "align", -1, -1, 1));
    ew->ew_bg = int8_t(epd_load_int(ed, ew, doc, off, "bg", -1, 0, 3));
    ew->ew_border = int8_t(epd_load_int(ed, ew, doc, off, "border", -1, 0, 3));
    ew->ew_font = epd_font_id(epd_load_int(ed, ew, doc, off, "font", 2, 0, EPD_FONT_COUNT - 1));
    ew->ew_text_src = epd_load_string(ed, ew, doc, off, "text");
    ew->ew_text = epd_load_eval_string(ed, ew, doc, off, "text");
    ew->ew_value_src = epd_load_string(ed, ew, doc, off, "value");
    ew->ew_value = epd_load_int(ed, ew, doc, off, "value", -1, INT64_MIN, INT64_MAX);

    // -1 marks a side as missing. The rectangle cannot show that, since 0 there is also the first
    // column or row.
    int64_t T = epd_load_int(ed, ew, doc, off, "top", -1, 0, H - 1);
    int64_t L = epd_load_int(ed, ew, doc, off, "left", -1, 0, W - 1);
    int64_t B = epd_load_int(ed, ew, doc, off, "bottom", -1, 0, H - 1);
    int64_t R = epd_load_int(ed, ew, doc, off, "right", -1, 0, W - 1);
    int64_t Wd = epd_load_int(ed, ew, doc, off, "width", -1, 0, W);
    int64_t Ht = epd_load_int(ed, ew, doc, off, "height", -1, 0, H);
    int64_t x0 = wMax(L, 0), y0 = wMax(T, 0), x1 = wMax(R, 0), y1 = wMax(B, 0);
    // One side and a width give the other side, cut at the label's edge: on a label 200 wide, left
    // 150 with width 80 takes min(80, 50) and ends at 199. Right 99 with width 30 starts at 70.
    if (L >= 0 && R < 0 && Wd >= 0)
        x1 = L + wMin(Wd, W - L) - 1;
    else if (L < 0 && R >= 0 && Wd >= 0)
        x0 = R + 1 - wMin(Wd, R + 1);
    // Rows follow the same pattern with one more case: a top with no bottom, left or right, and no
    // height, gets y1 = T, a single row, because y1 = 0 would lie above its start.
    if (T >= 0 && B < 0 && Ht >= 0)
        y1 = T + wMin(Ht, H - T) - 1;
    else if (T < 0 && B >= 0 && Ht >= 0)
        y0 = B + 1 - wMin(Ht, B + 1);
    else if (T >= 0 && B < 0 && L < 0 && R < 0)
        y1 = T;
    // In 16 bits, as the rectangle holds them: a width of 0 at column 0 ends at 65535, outside.
    ew->ew_geom = epd_rect{uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1)};

    // The kind sees the anchored rectangle here, and any change it makes to ew_geom still passes
    // through the check below.
    if (ew->ew_kind->ewo_init)
        ew->ew_errs |= ew->ew_kind->ewo_init(ed, ew, doc, name, off);

    const epd_rect& g = ew->ew_geom;
    if (!epd_rect_valid(g) || !epd_rect_contains(ed->ed_geom, g)) {
        errmsg(epd_rect_valid(g) ? EOVERFLOW : EINVAL, "%s@%u: invalid widget geom: (%u,%u)+(%u,%u)", name,
               unsigned(grid->eg_grid), unsigned(g.y0), unsigned(g.x0), unsigned(g.y1), unsigned(g.x1));
        markFailed(ew);
    }
    // The widget is in no list yet, so it can be freed directly; that also takes back a hide bit
    // set above.
    if (ew->ew_errs != 0) {
        epd_free_widget(ed, ew);
        return -1;
    }
    // An all-zero rectangle must stay out of the union, where it would stretch a grid box of
    // (50,50)-(90,90) to (0,0)-(90,90).
    if (!rectEmpty(ew))
        epd_rect_union(&grid->eg_geom, &ew->ew_geom, &grid->eg_geom);
    epd_list_append(&grid->eg_list, &ew->ew_list);
    grid->eg_w_used |= epd_bit(n);
    ed->ed_w_used |= epd_bit(n);
    EPD_REQUIRE(ed->ed_wgids[n] == nullptr, "widget number already taken");
    ed->ed_wgids[n] = ew;
    return 0;
}

void epd_free_widget(epd* ed, epd_widget* ew)
{
    if (!ew)
        return;
    uint64_t bit = epd_bit(ew->ew_wgid);
    // The number can go to a later widget, so the property records must drop its bit, or that
    // widget would inherit these dependencies.
    tree_walk(&ed->ed_props, dropDependency, &bit, nullptr);
    if (ew->ew_grid)
        ew->ew_grid->eg_w_used &= ~bit;
    ed->ed_w_used &= ~bit;
    ed->ed_w_hide &= ~bit;
    ed->ed_w_draw &= ~bit;
    ed->ed_w_clip &= ~bit;
    // The slot is null for a widget whose loading failed, since it was never entered.
    EPD_REQUIRE(ed->ed_wgids[ew->ew_wgid] == nullptr || ed->ed_wgids[ew->ew_wgid] == ew,
                "widget number held by another widget");
    ed->ed_wgids[ew->ew_wgid] = nullptr;
    if (ew->ew_kind && ew->ew_kind->ewo_fini)
        ew->ew_kind->ewo_fini(ed, ew);
    vmem_strfree(ed->ed_vmem, ew->ew_name);
    vmem_strfree(ed->ed_vmem, ew->ew_text);
    vmem_strfree(ed->ed_vmem, ew->ew_text_src);
    vmem_strfree(ed->ed_vmem, ew->ew_value_src);
    vmem_free(ed->ed_vmem, ew, sizeof *ew);
}

epd_widget* epd_find_widget(epd* ed, uint32_t grid, const char* name)
{
    if (grid >= EPD_GRID_COUNT)
        return static_cast<epd_widget*>(errmsg_null(EOVERFLOW, "invalid grid id: %d", int(grid)));
    list* l = &ed->ed_grids[grid].eg_list;
    for (list_node* n = epd_list_first(l); n; n = epd_list_next(l, n))
        if (name && std::strcmp(epd_widget_of(n)->ew_name, name) == 0)
            return epd_widget_of(n);
    return nullptr;
}

bool epd_widget_visible(epd* ed, const epd_widget* ew)
{
    return ((ed->ed_w_clip | ed->ed_w_hide) & epd_bit(ew->ew_wgid)) == 0;
}

epd_rect epd_text_box(const epd_widget* ew)
{
    epd_rect r = ew->ew_geom;
    // Without a border, or when the insets would use up the whole width or height, the text gets
    // the full rectangle. Otherwise (10,10)-(59,29) becomes (12,11)-(57,28).
    if (ew->ew_border < 0 || epd_rect_width(r) <= 2 * EPD_TEXT_INSET_X || epd_rect_height(r) <= 2 * EPD_TEXT_INSET_Y)
        return r;
    return epd_rect{uint16_t(r.x0 + EPD_TEXT_INSET_X), uint16_t(r.y0 + EPD_TEXT_INSET_Y), uint16_t(r.x1 - EPD_TEXT_INSET_X),
                    uint16_t(r.y1 - EPD_TEXT_INSET_Y)};
}

void epd_draw_widget(epd* ed, epd_widget* ew)
{
    if (!epd_widget_visible(ed, ew))
        return;
    // A widget without a rectangle has nothing to clear or to border.
    if (ew->ew_bg >= 0 && !rectEmpty(ew))
        epd_fill_rect(ed, ew->ew_geom, ed->ed_bg);
    if (ew->ew_kind->ewo_draw)
        ew->ew_kind->ewo_draw(ed, ew);
    ed->ed_w_draw |= epd_bit(ew->ew_wgid);
    if (ew->ew_border >= 0 && !rectEmpty(ew)) {
        const epd_rect& g = ew->ew_geom;
        // At the label's edge the outline cannot lie outside and falls on the widget's own pixels:
        // with x1 = 199 on a label 200 wide it stays at 199. It is therefore drawn after the
        // content, which could otherwise cover it.
        epd_rect outline{uint16_t(g.x0 > 0 ? g.x0 - 1 : 0), uint16_t(g.y0 > 0 ? g.y0 - 1 : 0),
                         uint16_t(g.x1 + 1u < ed->ed_width ? g.x1 + 1 : ed->ed_width - 1),
                         uint16_t(g.y1 + 1u < ed->ed_height ? g.y1 + 1 : ed->ed_height - 1)};
        epd_draw_rect(ed, outline, uint8_t(ew->ew_border));
    }
}

void epd_show_widget(epd* ed, epd_widget* ew)
{
    uint64_t bit = epd_bit(ew->ew_wgid);
    if (!(ed->ed_w_hide & bit))
        return;
    // The bit is cleared first, because epd_draw_widget draws nothing while it is set.
    ed->ed_w_hide &= ~bit;
    epd_update_start(ed, ew);
    epd_draw_widget(ed, ew);
    epd_update_done(ed);
}

void epd_hide_widget(epd* ed, epd_widget* ew)
{
    uint64_t bit = epd_bit(ew->ew_wgid);
    if (ed->ed_w_hide & bit)
        return;
    ed->ed_w_hide |= bit;
    // A clipped widget is not visible anyway, so the hide bit is recorded and nothing is drawn.
    if (ed->ed_w_clip & bit)
        return;
    epd_update_start(ed, ew);
    if (!rectEmpty(ew))
        epd_fill_rect(ed, ew->ew_geom, ed->ed_bg);
    epd_update_done(ed);
}

void epd_toggle_widget(epd* ed, epd_widget* ew)
{
    if (ed->ed_w_hide & epd_bit(ew->ew_wgid))
        epd_show_widget(ed, ew);
    else
        epd_hide_widget(ed, ew);
}

void epd_set_widget_kind(epd* ed, epd_widget* ew, const char* kind)
{
    const char* kindName = nullptr;
    const epd_widget_ops* ops = kind ? epd_widget_kind(kind, &kindName) : nullptr;
    if (!ops)
        return;
    if (ops != ew->ew_kind) {
        // The data and number belong to the old kind and mean something else to the new one (a
        // time buffer is no picture, its size no QR scale), so the old kind lets go of them first.
        if (ew->ew_kind->ewo_fini)
            ew->ew_kind->ewo_fini(ed, ew);
        // ewo_init is not run for the new kind, so its ewo_draw starts from null data and size 0.
        ew->ew_data = nullptr;
        ew->ew_size = 0;
        ew->ew_kind = ops;
        ew->ew_kind_name = kindName;
    }
    epd_draw_widget(ed, ew);
}

void epd_set_widget_pixmap(epd* ed, epd_widget* ew, const char* text, size_t length)
{
    if (!holdsPicture(ew)) {
        errmsg(EINVAL, "%s: a %s widget holds no picture", ew->ew_name, ew->ew_kind_name);
        return;
    }
    epd_pixmap_free(ed->ed_vmem, static_cast<epd_pixmap*>(ew->ew_data));
    ew->ew_data = epd_pixmap_decode(ed->ed_vmem, text, length);
    if (ew->ew_kind->ewo_size) {
        epd_rect extent{};
        ew->ew_kind->ewo_size(ed, ew, &extent);
    }
    epd_draw_widget(ed, ew);
}

void epd_set_widget_text(epd* ed, epd_widget* ew, const char* text)
{
    // A null text means evaluating the stored source again. Passing ew_text_src itself also works,
    // since it compares equal and is not freed.
    if (text && (!ew->ew_text_src || std::strcmp(text, ew->ew_text_src) != 0)) {
        vmem_strfree(ed->ed_vmem, ew->ew_text_src);
        ew->ew_text_src = vmem_strdup(ed->ed_vmem, text, VMEM_NOFAIL);
    }
    char* old = ew->ew_text;
    char* now = nullptr;
    if (ew->ew_text_src) {
        now = epd_eval_string(ed, ew, ew->ew_text_src);
        // A failed evaluation shows as an empty text, so now is null only when there is no source.
        if (!now)
            now = vmem_strdup(ed->ed_vmem, "", VMEM_NOFAIL);
    }
    ew->ew_text = now;
    if (ew->ew_kind->ewo_size) {
        epd_rect extent{};
        ew->ew_kind->ewo_size(ed, ew, &extent);
    }
    if (old && now && std::strcmp(old, now) == 0) {
        vmem_strfree(ed->ed_vmem, old);
        return;
    }
    // epd_draw_widget clears the rectangle only when ew_bg >= 0, so the old text's pixels are
    // erased here, with the font, box and alignment used for drawing. The old string must live
    // until then.
    if (old && ew->ew_kind == epd_widget_kind("wText", nullptr) && epd_widget_visible(ed, ew))
        epd_erase_text(ed, int(ew->ew_font), old, epd_text_box(ew), ew->ew_align);
    vmem_strfree(ed->ed_vmem, old);
    epd_draw_widget(ed, ew);
}

void epd_set_widget_value(epd* ed, epd_widget* ew, int64_t value)
{
    // ew_value_src is left alone, so for a widget with a value string the next
    // epd_reeval_widget_value can replace this number.
    ew->ew_value = value;
    if (ew->ew_kind->ewo_size) {
        epd_rect extent{};
        ew->ew_kind->ewo_size(ed, ew, &extent);
    }
    epd_draw_widget(ed, ew);
}

void epd_set_widget_int(epd* ed, epd_widget* ew, int32_t value)
{
    epd_set_widget_value(ed, ew, int64_t(value));
}

void epd_reeval_widget_value(epd* ed, epd_widget* ew)
{
    if (!ew->ew_value_src)
        return;
    int64_t value = epd_eval_int(ed, ew, "value", ew->ew_value_src);
    // An equal result ends here, because epd_set_widget_value would redraw even for the same
    // number.
    if (value == ew->ew_value)
        return;
    epd_set_widget_value(ed, ew, value);
}

void epd_foreach_widget(epd* ed, uint32_t grid, epd_widget_fn fn, void* arg)
{
    if (grid >= EPD_GRID_COUNT || !fn)
        return;
    list* l = &ed->ed_grids[grid].eg_list;
    for (list_node* n = epd_list_first(l); n;) {
        // The next node is fetched before the call, so fn may unlink and free the widget it is
        // given, but not the one after it.
        list_node* next = epd_list_next(l, n);
        fn(ed, epd_widget_of(n), arg);
        n = next;
    }
}
