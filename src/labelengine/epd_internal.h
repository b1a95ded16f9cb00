// What the renderer's sources share: the stop on a programming error, widget-set bits and the
// grid lists.
#pragma once

#include <cstdint>

#include "labelengine/epd_widget.h"

// Stops the process with "epd: " and the message on standard error: a caller broke one of the
// renderer's rules.
[[noreturn]] void epd_fatal(const char* what);
#define EPD_REQUIRE(cond, what) \
    do {                        \
        if (!(cond))            \
            epd_fatal(what);    \
    } while (0)

inline uint64_t epd_bit(uint32_t n)
{
    return uint64_t(1) << (n & 63u);
}

// The widget of a list node (the node is the widget's first field).
inline epd_widget* epd_widget_of(list_node* n)
{
    return reinterpret_cast<epd_widget*>(n);
}

void epd_list_init(list* l);
void epd_list_append(list* l, list_node* n);
void epd_list_remove(list* l, list_node* n);
inline list_node* epd_list_first(list* l)
{
    return l->l_anchor.n_next == &l->l_anchor ? nullptr : l->l_anchor.n_next;
}
inline list_node* epd_list_next(list* l, list_node* n)
{
    return n->n_next == &l->l_anchor ? nullptr : n->n_next;
}
