/*
 * Builds and empties grids, stores properties and evaluates the texts that name them. Evaluation
 * puts a hook into the property document, and that hook marks the widget in the dependents of each
 * registered property it meets; setting a property writes the documents and then evaluates those
 * dependents again. Properties therefore have to be registered before the widgets naming them are
 * evaluated, or no dependence is recorded. The root document is shared by the grids that have no
 * declaration widget.
 */
#include "labelengine/epd_grid.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "driver/report.h"
#include "driver/vars.h"
#include "labelengine/epd.h"
#include "labelengine/epd_internal.h"

namespace {

const char* const kGridNames[EPD_GRID_COUNT] = {"IDLE", "LOCK", "BUSY", "LOST", "IDENT",
                                                "PAIR", "DEBUG", "UPDATE", "FAULT", "MFG"};

// The context installed in a document for one evaluation: the hook record the expansion calls
// back through, followed by the widget and the renderer it evaluates for.
struct epd_hook_rec {
    // Must stay the first field: recordDependency casts the hook record it receives back to the
    // whole epd_hook_rec.
    vars_hook_rec eh_hook;
    epd_widget* eh_widget;
    epd* eh_ed;
};

// Records the widget as a dependent of a registered property of the same type.
void recordDependency(bson*, bson_off, const char* name, int type, vars_hook_rec* rec)
{
    auto* hook = reinterpret_cast<epd_hook_rec*>(rec);
    if (!hook->eh_widget || !name)
        return;
    epd_prop* prop = epd_find_prop(hook->eh_ed, name);
    if (prop && prop->ep_type == type)
        prop->ep_deps |= epd_bit(hook->eh_widget->ew_wgid);
}

// An element without a string kind counts as no declaration, so a grid's second pass takes it.
bool isDecl(bson* doc, bson_off off)
{
    uint32_t len = 0;
    const char* kind = nullptr;
    return bson_get(doc, off, "kind", nullptr, BSON_STRING, &len, &kind) == 0 && std::strcmp(kind, "wDecl") == 0;
}

// Makes the documents above a dotted name that are missing, so that setting a property of a new
// group works on a fresh renderer. Stops at a part that exists and is no document (the set then
// reports it).
void makeParents(bson* doc, const char* name)
{
    // A name with an empty part ("a..b", ".a", "a.") names nothing to make.
    size_t length = std::strlen(name);
    if (length == 0 || name[0] == doc->b_sep || name[length - 1] == doc->b_sep)
        return;
    for (size_t i = 1; i < length; ++i)
        if (name[i] == doc->b_sep && name[i - 1] == doc->b_sep)
            return;
    const char* dot = std::strchr(name, doc->b_sep);
    // For "net.host.name" this makes "net" and then "net.host"; the last part is left to the
    // caller's set.
    for (; dot; dot = std::strchr(dot + 1, doc->b_sep)) {
        char prefix[256];
        size_t n = size_t(dot - name);
        if (n >= sizeof prefix)
            return;
        std::memcpy(prefix, name, n);
        prefix[n] = '\0';
        uint8_t type = 0;
        if (bson_exists(doc, 0, prefix, nullptr, &type)) {
            if (type != BSON_DOCUMENT)
                return;
            continue;
        }
        if (bson_set(doc, 0, prefix, nullptr, BSON_DOCUMENT, bson_empty) != 0)
            return;
    }
}

int setString(bson* doc, const char* name, const char* text)
{
    makeParents(doc, name);
    // The stored length counts the closing zero byte: "abc" gives 4.
    uint32_t len = uint32_t(std::strlen(text) + 1);
    return bson_set(doc, 0, name, nullptr, BSON_STRING, &len, text);
}

int setInt(bson* doc, const char* name, int64_t value)
{
    makeParents(doc, name);
    return bson_set(doc, 0, name, nullptr, BSON_INT64, &value);
}

}  // namespace

const char* epd_grid_name(uint32_t grid)
{
    return grid < EPD_GRID_COUNT ? kGridNames[grid] : "NONE";
}

epd_grid_id epd_grid_id_by_name(const char* name)
{
    for (uint32_t n = 0; name && n < EPD_GRID_COUNT; ++n)
        if (strcasecmp(name, kGridNames[n]) == 0)
            return n;
    // As an unsigned number this is 0xFFFFFFFF, which the grid functions here refuse as out of
    // range.
    return epd_grid_id(-1);
}

int epd_load_decl(epd* ed, bson* doc)
{
    int failed = 0;
    uint8_t type = 0;
    const char* name = nullptr;
    // A grid with a declaration widget copies the root when it loads, so elements added here later
    // do not reach its document; load declarations before grids.
    for (bson_iter it = bson_first(doc, 0); bson_next(doc, &it, &type, &name, nullptr);)
        if (bson_copy(doc, 0, &ed->ed_prop, 0, name, type) != 0)
            failed = 1;
    if (failed)
        return errmsg_int(EINVAL, "invalid declaration(s)");
    return 0;
}

int epd_load_grid(epd* ed, epd_grid_id grid, bson* doc)
{
    if (grid >= EPD_GRID_COUNT)
        return errmsg_int(EOVERFLOW, "invalid grid id: %d", int(grid));
    epd_grid* g = &ed->ed_grids[grid];
    int result = 0;
    // Declarations come first because loading one points eg_prop at its own document, which the
    // widgets of the second pass then evaluate against.
    for (int pass = 0; pass < 2; ++pass) {
        uint8_t type = 0;
        const char* name = nullptr;
        bson_off off = 0;
        for (bson_iter it = bson_first(doc, 0); bson_next(doc, &it, &type, &name, &off);) {
            if (type != BSON_DOCUMENT || isDecl(doc, off) != (pass == 0))
                continue;
            result |= epd_load_widget(ed, g, doc, name, off);
        }
    }
    if (!epd_rect_empty(g->eg_geom)) {
        // Only widgets already loaded are seen: for grid 2, those in grids 0 and 1 at this moment.
        // A lower grid loaded afterwards is not picked up by this loop.
        for (uint32_t lower = 0; lower < grid; ++lower) {
            list* l = &ed->ed_grids[lower].eg_list;
            for (list_node* n = epd_list_first(l); n; n = epd_list_next(l, n)) {
                epd_widget* ew = epd_widget_of(n);
                if (!epd_rect_empty(ew->ew_geom) && epd_rect_overlap(ew->ew_geom, g->eg_geom))
                    g->eg_w_clip |= epd_bit(ew->ew_wgid);
            }
        }
    }
    return result;
}

void epd_free_grid(epd* ed, epd_grid_id grid)
{
    if (grid >= EPD_GRID_COUNT)
        return;
    EPD_REQUIRE(ed->ed_mode & EPD_MODE_STOPPED, "epd_free_grid on a running renderer");
    epd_grid* g = &ed->ed_grids[grid];
    ed->ed_g_show &= ~epd_bit(grid);
    while (list_node* n = epd_list_first(&g->eg_list)) {
        // The node lies inside the widget, so it is unlinked before the widget is freed.
        epd_list_remove(&g->eg_list, n);
        epd_free_widget(ed, epd_widget_of(n));
    }
    g->eg_geom = epd_rect{};
    g->eg_prop = &ed->ed_prop;
    g->eg_w_used = 0;
    g->eg_w_clip = 0;
    // The callback goes with the widgets, so a grid that is loaded again needs epd_set_grid_wake
    // again.
    g->eg_wake = nullptr;
    g->eg_warg = nullptr;
}

void epd_set_grid_wake(epd* ed, epd_grid_id grid, epd_wake_fn fn, void* arg)
{
    if (grid >= EPD_GRID_COUNT)
        return;
    ed->ed_grids[grid].eg_wake = fn;
    ed->ed_grids[grid].eg_warg = arg;
}

void epd_set_prop_string(epd* ed, const char* name, const char* text)
{
    if (!ed || !name || !text)
        return;
    epd_log(ed, "epd_set_prop %s=\"%s\"\n", name, text);
    // Grids with their own document are updated before the refresh below, since their widgets
    // evaluate against it. Those sharing the root are skipped, as the root is set once afterwards.
    for (epd_grid& g : ed->ed_grids)
        if (g.eg_prop && g.eg_prop != &ed->ed_prop)
            setString(g.eg_prop, name, text);
    if (setString(&ed->ed_prop, name, text) == 0)
        epd_prop_changed(ed, name);
}

void epd_set_prop_int(epd* ed, const char* name, int64_t value)
{
    if (!ed || !name)
        return;
    epd_log(ed, "epd_set_prop %s=%jd\n", name, intmax_t(value));
    for (epd_grid& g : ed->ed_grids)
        if (g.eg_prop && g.eg_prop != &ed->ed_prop)
            setInt(g.eg_prop, name, value);
    if (setInt(&ed->ed_prop, name, value) == 0)
        epd_prop_changed(ed, name);
}

int epd_prop_type(epd* ed, const char* name)
{
    uint8_t type = 0;
    if (int err = bson_lookup(&ed->ed_prop, 0, name, nullptr, &type); err != 0)
        return errmsg_int(err, "undefined property: %s", name ? name : "");
    return type;
}

void epd_add_props(epd* ed, epd_prop* records)
{
    // The tree links the records through their own ep_node, so the array must stay in place while
    // it is registered.
    for (epd_prop* p = records; p && p->ep_name; ++p)
        tree_try_insert(&ed->ed_props, p);
}

epd_prop* epd_find_prop(epd* ed, const char* name)
{
    epd_prop key{};
    key.ep_name = name;
    return name ? static_cast<epd_prop*>(tree_lookup(&ed->ed_props, &key)) : nullptr;
}

void epd_prop_changed(epd* ed, const char* name)
{
    epd_prop* prop = epd_find_prop(ed, name);
    if (!prop)
        return;
    // A dependent added during the loop is still reached if its number is higher: while widget 5
    // is evaluated, a new bit 9 is visited later in the loop, but a new bit 2 waits for the next
    // change.
    for (uint32_t n = 0; n < EPD_WIDGET_COUNT; ++n) {
        // Read again each time: a widget's evaluation may add dependents.
        if (!(prop->ep_deps & epd_bit(n)) || !ed->ed_wgids[n])
            continue;
        epd_set_widget_text(ed, ed->ed_wgids[n], nullptr);
        epd_reeval_widget_value(ed, ed->ed_wgids[n]);
    }
}

char* epd_eval_string(epd* ed, epd_widget* ew, const char* text)
{
    bson* doc = ew && ew->ew_grid && ew->ew_grid->eg_prop ? ew->ew_grid->eg_prop : &ed->ed_prop;
    bson_errfunc savedFunc = doc->b_errfunc;
    uintptr_t savedPrivate = doc->b_private;
    epd_hook_rec rec{{recordDependency, savedPrivate}, ew, ed};
    doc->b_errfunc = vars_lookup_hook;
    doc->b_private = reinterpret_cast<uintptr_t>(&rec);
    char* value = vars_expand_dup(doc, text, ed->ed_vmem, VMEM_NOFAIL);
    // The hook record lives on this stack frame, so the document must let go of it before the
    // return. Restoring the saved pair also gives an outer evaluation on the same document its
    // hook back.
    doc->b_errfunc = savedFunc;
    doc->b_private = savedPrivate;
    return value;
}

int64_t epd_eval_int(epd* ed, epd_widget* ew, const char* key, const char* text)
{
    char* value = epd_eval_string(ed, ew, text);
    if (!value) {
        errmsg(EINVAL, "%s: invalid string: %s", key, text ? text : "");
        if (ew)
            ew->ew_errs |= -1;
        return -1;
    }
    // strtoll does not clear errno on success, so it is zeroed first and copied before a later
    // call can change it.
    errno = 0;
    char* end = nullptr;
    // Base 0 reads "0x1F" as 31 and "010" as 8. "12px" is reported as invalid yet returns 12, and
    // a number out of range returns the nearest limit.
    long long v = std::strtoll(value, &end, 0);
    int err = errno;
    bool failed = true;
    if (err == ERANGE)
        errmsg(err, "%s: integer %s: %s", key, v == LLONG_MIN ? "underflow" : "overflow", value);
    else if (err != 0 || end == value || *end != '\0')
        errmsg(err ? err : EINVAL, "%s: invalid signed integer: %s", key, value);
    else
        failed = false;
    if (failed && ew)
        ew->ew_errs |= -1;
    vmem_strfree(ed->ed_vmem, value);
    return int64_t(v);
}
