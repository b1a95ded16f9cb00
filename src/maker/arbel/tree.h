// libarbel: an intrusive balanced (left-leaning red-black) search tree. Records embed a tree_node
// at a fixed offset; the tree never allocates and never frees a record. Equal records (comparison
// 0) are not stored twice.
#pragma once

#include <cstdint>

struct tree_node {
    tree_node* n_left;
    uintptr_t n_right_red;  // right child; bit 0 set when the node is red
};

typedef int (*tree_cmp_fn)(const void* a, const void* b);

struct tree {
    tree_node* t_root;
    tree_cmp_fn t_cmp;  // negative, zero or positive, like strcmp
    uint32_t t_off;     // byte position of the tree_node inside each record
    uint32_t t_nodes;   // records stored
};

// An empty tree over records whose node sits at byte offset off.
void tree_init(tree* t, tree_cmp_fn cmp, uint32_t off);

// Enters record. Returns 0, or EEXIST when an equal record is already stored (nothing changes).
int tree_insert(tree* t, void* record);

// Enters record unless an equal one is stored. Returns null when entered, else the stored record.
void* tree_try_insert(tree* t, void* record);

// The stored record equal to the probe record (only the compared fields need be set), or null.
void* tree_lookup(const tree* t, const void* probe);

// Removes the stored record equal to record. Returns it, or null when none is stored (nothing
// changes). arg is not used by the tree.
void* tree_delete(tree* t, void* record, void* arg = nullptr);

// Calls fn(record, a, b) once for every record, in ascending order. fn must not change the tree.
void tree_walk(const tree* t, void (*fn)(void* record, void* a, void* b), void* a, void* b);

// Removes every record and hands each, already removed, to fn(record, arg). fn may free the record,
// and may call tree_delete on this tree for it (which then finds nothing). The tree is empty after.
void tree_teardown(tree* t, void (*fn)(void* record, void* arg), void* arg);

// Ends the tree; records still stored are forgotten, not freed.
void tree_fini(tree* t);
