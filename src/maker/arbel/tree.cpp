// Left-leaning red-black tree (2-3 variant) over embedded nodes. Recursion depth is bounded by the
// tree height, at most about 2 log2(n).
#include "maker/arbel/tree.h"

#include <cerrno>

namespace {

// Bit 0 carries the colour and must be masked off before the word is used as a pointer, which
// requires nodes at even addresses.
tree_node* right(const tree_node* n) { return reinterpret_cast<tree_node*>(n->n_right_red & ~uintptr_t(1)); }
// A missing child counts as black, so callers can test a child's colour without a null check.
bool red(const tree_node* n) { return n && (n->n_right_red & 1); }
void setRight(tree_node* n, tree_node* r) { n->n_right_red = reinterpret_cast<uintptr_t>(r) | (n->n_right_red & 1); }
void setRed(tree_node* n, bool isRed) { n->n_right_red = (n->n_right_red & ~uintptr_t(1)) | (isRed ? 1 : 0); }

struct Ctx {
    tree* t;
    // With t_off 24, a node at 0x1018 belongs to the record at 0x1000; node() is the inverse.
    void* record(tree_node* n) const { return reinterpret_cast<char*>(n) - t->t_off; }
    tree_node* node(void* r) const { return reinterpret_cast<tree_node*>(static_cast<char*>(r) + t->t_off); }
    int cmp(const void* probe, tree_node* n) const { return t->t_cmp(probe, record(n)); }
};

// Expects a red right child. It takes over h's colour and h turns red, so the count of black nodes
// on every path is unchanged.
tree_node* rotateLeft(tree_node* h)
{
    tree_node* x = right(h);
    setRight(h, x->n_left);
    x->n_left = h;
    setRed(x, red(h));
    setRed(h, true);
    return x;
}

tree_node* rotateRight(tree_node* h)
{
    tree_node* x = h->n_left;
    h->n_left = right(x);
    setRight(x, h);
    setRed(x, red(h));
    setRed(h, true);
    return x;
}

// Both children must exist. Insertion uses this to split a node with two red children, deletion to
// join two black children with a red parent.
void flip(tree_node* h)
{
    setRed(h, !red(h));
    setRed(h->n_left, !red(h->n_left));
    setRed(right(h), !red(right(h)));
}

// Restores the left-leaning shape on the way back up. The order matters, since each step can set
// up the next. Inserting 3, 2, 1 leaves two reds in a row on the left of 3; the right rotation
// puts 2 on top with red children 1 and 3, and the flip then makes those black and 2 red.
tree_node* fixUp(tree_node* h)
{
    if (red(right(h)) && !red(h->n_left))
        h = rotateLeft(h);
    if (red(h->n_left) && red(h->n_left->n_left))
        h = rotateRight(h);
    if (red(h->n_left) && red(right(h)))
        flip(h);
    return h;
}

tree_node* insert(const Ctx& c, tree_node* h, tree_node* n)
{
    if (!h)
        return n;
    int d = c.cmp(c.record(n), h);
    if (d < 0)
        h->n_left = insert(c, h->n_left, n);
    else
        setRight(h, insert(c, right(h), n));
    return fixUp(h);
}

// Called with h red and its left child black, to make the left side red before descending. If the
// right child has a red left child, one node is borrowed from there and the second flip restores
// the colours.
tree_node* moveRedLeft(tree_node* h)
{
    flip(h);
    if (red(right(h)->n_left)) {
        setRight(h, rotateRight(right(h)));
        h = rotateLeft(h);
        flip(h);
    }
    return h;
}

tree_node* moveRedRight(tree_node* h)
{
    flip(h);
    if (red(h->n_left->n_left)) {
        h = rotateRight(h);
        flip(h);
    }
    return h;
}

tree_node* removeMin(tree_node* h, tree_node** min)
{
    if (!h->n_left) {
        *min = h;
        return right(h);
    }
    if (!red(h->n_left) && !red(h->n_left->n_left))
        h = moveRedLeft(h);
    h->n_left = removeMin(h->n_left, min);
    return fixUp(h);
}

// The key is known to be stored: callers look it up first.
tree_node* remove(const Ctx& c, tree_node* h, const void* key)
{
    if (c.cmp(key, h) < 0) {
        if (!red(h->n_left) && !red(h->n_left->n_left))
            h = moveRedLeft(h);
        h->n_left = remove(c, h->n_left, key);
    } else {
        if (red(h->n_left))
            h = rotateRight(h);
        // The left child is not red here, so by black balance a match without a right child is a
        // leaf, and no subtree is lost.
        if (c.cmp(key, h) == 0 && !right(h))
            return nullptr;
        if (!red(right(h)) && !red(right(h)->n_left))
            h = moveRedRight(h);
        // Compared afresh because moveRedRight may have put another node on top.
        if (c.cmp(key, h) == 0) {
            // Replace h by the smallest node of its right subtree, taking over h's links.
            tree_node* min = nullptr;
            tree_node* rest = removeMin(right(h), &min);
            min->n_left = h->n_left;
            // Copies h's colour along with its old right link; the link is then replaced by the
            // subtree that no longer holds min.
            min->n_right_red = h->n_right_red;
            setRight(min, rest);
            h = min;
        } else {
            setRight(h, remove(c, right(h), key));
        }
    }
    return fixUp(h);
}

void walk(const Ctx& c, tree_node* n, void (*fn)(void*, void*, void*), void* a, void* b)
{
    while (n) {
        walk(c, n->n_left, fn, a, b);
        fn(c.record(n), a, b);
        n = right(n);
    }
}

}  // namespace

void tree_init(tree* t, tree_cmp_fn cmp, uint32_t off)
{
    t->t_root = nullptr;
    t->t_cmp = cmp;
    t->t_off = off;
    t->t_nodes = 0;
}

void* tree_lookup(const tree* t, const void* probe)
{
    Ctx c{const_cast<tree*>(t)};
    tree_node* n = t->t_root;
    while (n) {
        int d = c.cmp(probe, n);
        if (d == 0)
            return c.record(n);
        n = d < 0 ? n->n_left : right(n);
    }
    return nullptr;
}

void* tree_try_insert(tree* t, void* record)
{
    if (void* found = tree_lookup(t, record))
        return found;
    Ctx c{t};
    tree_node* n = c.node(record);
    n->n_left = nullptr;
    n->n_right_red = 1;
    t->t_root = insert(c, t->t_root, n);
    // A flip at the top can leave the root red.
    setRed(t->t_root, false);
    t->t_nodes++;
    return nullptr;
}

int tree_insert(tree* t, void* record)
{
    return tree_try_insert(t, record) ? EEXIST : 0;
}

void* tree_delete(tree* t, void* record, void*)
{
    void* found = tree_lookup(t, record);
    if (!found)
        return nullptr;
    Ctx c{t};
    tree_node* root = t->t_root;
    // The descent relies on the current node or one of its children being red, so a root without
    // red children is coloured red for the duration.
    if (!red(root->n_left) && !red(right(root)))
        setRed(root, true);
    t->t_root = remove(c, root, found);
    if (t->t_root)
        setRed(t->t_root, false);
    t->t_nodes--;
    tree_node* n = c.node(found);
    n->n_left = nullptr;
    n->n_right_red = 0;
    return found;
}

void tree_walk(const tree* t, void (*fn)(void*, void*, void*), void* a, void* b)
{
    walk(Ctx{const_cast<tree*>(t)}, t->t_root, fn, a, b);
}

void tree_teardown(tree* t, void (*fn)(void*, void*), void* arg)
{
    Ctx c{t};
    // Deleting the root each round keeps the tree valid between calls, so fn may search it.
    while (t->t_root) {
        void* record = tree_delete(t, c.record(t->t_root));
        fn(record, arg);
    }
}

void tree_fini(tree* t)
{
    t->t_root = nullptr;
    t->t_nodes = 0;
}
