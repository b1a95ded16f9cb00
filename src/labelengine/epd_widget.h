// Label widgets: one element of a grid document, a named rectangle of the label whose kind
// decides what it shows. Widgets are built from their elements, anchored and fitted to their
// content, drawn into the source pixmap, shown, hidden, changed and freed here; the eleven kinds
// are in epd_kinds.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "labelengine/epd_rect.h"
#include "maker/norb/norb.h"

struct epd;
struct epd_grid;
struct epd_widget;

// Widget numbers 0-63, one bit each in the renderer's and the grids' widget sets.
#define EPD_WIDGET_COUNT 64
// Glyph numbers of the icon font that an icon widget draws.
#define EPD_ICON_CODES 8363

typedef int32_t epd_align;     // -1 left, 0 centred, 1 right
typedef uint32_t epd_font_id;  // 0-6

// A doubly linked list through nodes embedded in its records; the anchor closes the ring.
struct list_node {
    list_node* n_prev;
    list_node* n_next;
};
struct list {
    uint32_t l_off;    // byte position of the node in a record
    uint32_t l_nodes;  // records linked
    list_node l_anchor;
};

// One constant table per kind; every entry may be null.
struct epd_widget_ops {
    // Kind-specific loading from the widget's element (doc, off; name is the element's name),
    // after the common keys and the anchoring: 0 or -1.
    int32_t (*ewo_init)(epd* ed, epd_widget* ew, bson* doc, const char* name, bson_off off);
    // Recomputes the kind's content after its text or value changed; the content's extent goes
    // to the rectangle.
    void (*ewo_size)(epd* ed, epd_widget* ew, epd_rect* extent);
    // Draws the content into the source pixmap.
    void (*ewo_draw)(epd* ed, epd_widget* ew);
    // Frees the kind's data.
    void (*ewo_fini)(epd* ed, epd_widget* ew);
};

struct epd_widget {
    list_node ew_list;  // link in its grid's list; first, so the list's l_off is 0
    epd_grid* ew_grid;
    uint32_t ew_wgid;  // widget number
    int32_t ew_errs;   // failed loading steps OR their -1 in
    char* ew_name;
    const epd_widget_ops* ew_kind;
    const char* ew_kind_name;  // from the kinds table
    void* ew_data;             // the kind's data: a picture, a property document, a text buffer
    int64_t ew_size;           // a number of the kind
    epd_align ew_align;
    int8_t ew_border;  // colour of a border one pixel outside the rectangle; -1 none
    int8_t ew_bg;      // >= 0: the rectangle is cleared to ed_bg before each drawing
    epd_rect ew_geom;  // all zero: no rectangle
    epd_font_id ew_font;
    char* ew_text_src;   // "text" as written
    char* ew_text;       // that text evaluated
    char* ew_value_src;  // "value" as written, when a string
    int64_t ew_value;
};

// The operations of a kind by its exact name, with the table's own copy of the name; null when
// the name is none of the eleven.
const epd_widget_ops* epd_widget_kind(const char* name, const char** kind_name);

// Builds the widget of one element into a grid: 0, or -1 after the message of the failed step
// (the widget is then freed, not entered).
int epd_load_widget(epd* ed, epd_grid* grid, bson* doc, const char* name, bson_off off);
// Frees a widget the caller has already unlinked from its grid's list.
void epd_free_widget(epd* ed, epd_widget* ew);
// The first widget of the grid (0-9) of that name, or null ("invalid grid id: %d" above 9).
epd_widget* epd_find_widget(epd* ed, uint32_t grid, const char* name);
// Draws one visible widget into the source pixmap.
void epd_draw_widget(epd* ed, epd_widget* ew);
bool epd_widget_visible(epd* ed, const epd_widget* ew);
void epd_show_widget(epd* ed, epd_widget* ew);
void epd_hide_widget(epd* ed, epd_widget* ew);
void epd_toggle_widget(epd* ed, epd_widget* ew);
// Fits the rectangle to a content extent: the content spans x0 up to x1 (exclusive) and y0 up to
// y1 (exclusive), as epd_text_extent gives it.
void epd_widget_fit(epd* ed, epd_widget* ew, const epd_rect* extent);

// The rectangle a text widget's text is drawn in: its own, or inside a border that much room
// from it on each side (EPD_TEXT_INSET_X columns, EPD_TEXT_INSET_Y rows), so that no ink meets it.
constexpr int EPD_TEXT_INSET_X = 2;
constexpr int EPD_TEXT_INSET_Y = 1;
epd_rect epd_text_box(const epd_widget* ew);

// Changes of a loaded widget; each draws it again into the source pixmap (the caller brackets
// them with epd_update_start and epd_update_done to reach the display).
void epd_set_widget_kind(epd* ed, epd_widget* ew, const char* kind);
void epd_set_widget_pixmap(epd* ed, epd_widget* ew, const char* text, size_t length);
void epd_set_widget_text(epd* ed, epd_widget* ew, const char* text);
void epd_set_widget_value(epd* ed, epd_widget* ew, int64_t value);
void epd_set_widget_int(epd* ed, epd_widget* ew, int32_t value);
void epd_reeval_widget_value(epd* ed, epd_widget* ew);

// Calls fn(ed, widget, arg) for each widget of the grid (0-9) in list order.
typedef void (*epd_widget_fn)(epd* ed, epd_widget* ew, void* arg);
void epd_foreach_widget(epd* ed, uint32_t grid, epd_widget_fn fn, void* arg);
// The name the layout service's side uses for it.
inline void epd_for_each_widget(epd* ed, uint32_t grid, epd_widget_fn fn, void* arg)
{
    epd_foreach_widget(ed, grid, fn, arg);
}

// Key readers of loading; a failure is logged and ORs -1 into ew_errs.
// An integer key, also written as a string that evaluates to one; the default when absent, on a
// failure, or when the value (other than the default) lies outside [minimum, maximum].
int64_t epd_load_int(epd* ed, epd_widget* ew, bson* doc, bson_off off, const char* key, int64_t dflt,
                     int64_t minimum, int64_t maximum);
// A copy of a string key on the renderer's heap, or null (absent or not a string).
char* epd_load_string(epd* ed, epd_widget* ew, bson* doc, bson_off off, const char* key);
// A string key evaluated (epd_eval_string), or null.
char* epd_load_eval_string(epd* ed, epd_widget* ew, bson* doc, bson_off off, const char* key);
