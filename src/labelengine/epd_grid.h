// Grids, declarations and properties. The renderer holds ten grids, one per screen the label can
// show, each built from a grid document whose top-level elements are widget elements. Texts and
// numbers of those elements may name properties as ${name}; the root property document holds the
// built-in declarations, those loaded from declaration documents and the properties the host sets,
// and a declaration widget ("wDecl") gives its grid a document of its own. The property index
// records which widgets depend on which registered property, so that a change redraws them.
#pragma once

#include <cstdint>

#include "labelengine/epd_rect.h"
#include "labelengine/epd_widget.h"
#include "maker/arbel/tree.h"
#include "maker/norb/norb.h"

struct epd;

#define EPD_GRID_COUNT 10

// 0 "IDLE", 1 "LOCK", 2 "BUSY", 3 "LOST", 4 "IDENT", 5 "PAIR", 6 "DEBUG", 7 "UPDATE", 8 "FAULT",
// 9 "MFG"; the layout service uses 0-3 for its label states.
typedef uint32_t epd_grid_id;

typedef void (*epd_wake_fn)(epd* ed, epd_grid_id grid, void* arg);

struct epd_grid {
    uint32_t eg_grid;    // its number
    epd_rect eg_geom;    // bounding box of its widgets' rectangles
    list eg_list;        // its widgets in load order
    bson* eg_prop;       // the document its widgets evaluate against
    uint64_t eg_w_used;  // its widgets
    uint64_t eg_w_clip;  // widgets of lower-numbered grids overlapping its box
    epd_wake_fn eg_wake; // called before the grid is drawn
    void* eg_warg;
};

// A registered property: 40 bytes, the tree node at byte 24.
struct epd_prop {
    const char* ep_name;
    uint8_t ep_type;   // the document type code its value has
    uint64_t ep_deps;  // widgets whose text or value names it
    tree_node ep_node;
};

// The grid's name ("IDLE" ...), or "NONE" for a number that is none of the ten.
const char* epd_grid_name(uint32_t grid);
// The number of a grid name, ignoring case, or -1 (all bits set).
epd_grid_id epd_grid_id_by_name(const char* name);

// Copies every top-level element of a declarations document into the root properties: 0, or -1
// after "invalid declaration(s)" when any copy failed (the others are made).
int epd_load_decl(epd* ed, bson* doc);
// Builds a grid from a grid document, declarations first: 0, or -1 when any element failed (the
// widgets that loaded stay) or after "invalid grid id: %d".
int epd_load_grid(epd* ed, epd_grid_id grid, bson* doc);
// Frees every widget of a grid and empties it; the renderer must be stopped.
void epd_free_grid(epd* ed, epd_grid_id grid);
void epd_set_grid_wake(epd* ed, epd_grid_id grid, epd_wake_fn fn, void* arg);

// Sets a property at its dotted name in every declaration document and the root (missing parent
// documents are made), then refreshes its dependents. Null renderer: nothing.
void epd_set_prop_string(epd* ed, const char* name, const char* text);
void epd_set_prop_int(epd* ed, const char* name, int64_t value);
// The type code of a root property, or -1 after "undefined property: %s".
int epd_prop_type(epd* ed, const char* name);
// Registers the records of an array ended by one with a null name; they stay the caller's.
void epd_add_props(epd* ed, epd_prop* records);
epd_prop* epd_find_prop(epd* ed, const char* name);
// Evaluates again the text and value of every widget depending on the property, lowest first.
void epd_prop_changed(epd* ed, const char* name);

// The text with every ${name} replaced from the widget's grid document (the root without a
// widget), on the renderer's heap (free with vmem_strfree), or null after a message. Each name
// found that is registered with the same type records the widget as its dependent.
char* epd_eval_string(epd* ed, epd_widget* ew, const char* text);
// The evaluated text as a signed 64-bit integer (base as written: decimal, 0x hex, 0 octal); a
// failure is logged, marks the widget and still returns what was converted (-1 when the text did
// not evaluate).
int64_t epd_eval_int(epd* ed, epd_widget* ew, const char* key, const char* text);
