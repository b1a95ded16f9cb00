/*
 * Keeps each document as one array of nodes linked by index, and does the lookup, storing, copying
 * and release that the JSON code builds on. A name or path is first resolved to a node index, then
 * storeChild adds a node or hands an existing one to assign, and copyTree repeats this for a whole
 * subtree. Released nodes go on a list headed by the root's next and are reused before the array
 * grows. Growing moves the array, so node pointers must be fetched again after anything that may
 * allocate a node, while indexes stay valid. bson_init has to come first, as the helpers rely on
 * node 0.
 */
#include "maker/norb/norb_internal.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace norb {

namespace {

Node* nodes(bson* doc) { return static_cast<Node*>(doc->b_buf); }
uint32_t capacity(bson* doc) { return static_cast<uint32_t>(doc->b_bufsize / sizeof(Node)); }

int grow(bson* doc)
{
    uint32_t cap = capacity(doc);
    // Below this limit the doubled capacity still fits the 32-bit offsets.
    if (cap >= (1u << 30))
        return ENOMEM;
    uint32_t want = cap < 8 ? 16 : cap * 2;
    auto* fresh = static_cast<Node*>(vmem_alloc(doc->b_vmem, size_t(want) * sizeof(Node), 0));
    if (!fresh)
        return ENOMEM;
    if (doc->b_buf) {
        // Only nodes in use are copied and the rest of the new block is left unset; allocNode
        // clears each node when it hands it out. Links are indexes, so they need no change after
        // the move.
        std::memcpy(fresh, doc->b_buf, size_t(doc->b_docsize) * sizeof(Node));
        // The heap is given the block's old size, so b_bufsize may be updated only after this.
        vmem_free(doc->b_vmem, doc->b_buf, doc->b_bufsize);
    }
    doc->b_buf = fresh;
    doc->b_bufsize = uint64_t(want) * sizeof(Node);
    return 0;
}

// A fresh node; pointers into the node array are invalid afterwards.
int allocNode(bson* doc, uint32_t* out)
{
    Node* root = nodes(doc);
    // Takes the most recently released node first. Either way the result is all zero, with type 0,
    // and nodeAt does not see it until setValue gives it a type.
    if (root[0].next) {
        uint32_t i = root[0].next;
        root[0].next = root[i].next;
        std::memset(&root[i], 0, sizeof(Node));
        *out = i;
        return 0;
    }
    if (doc->b_docsize == capacity(doc)) {
        if (int err = grow(doc))
            return err;
    }
    uint32_t i = doc->b_docsize++;
    std::memset(&nodes(doc)[i], 0, sizeof(Node));
    *out = i;
    return 0;
}

// Leaves the type as it is, so the caller must set a new type or value next; otherwise the node
// would be a string without a block.
void releaseValue(bson* doc, Node* n)
{
    if (n->type == BSON_STRING)
        vmem_free(doc->b_vmem, n->v.s.p, n->v.s.len);
    n->v.s.p = nullptr;
}

// Releases every child of node i (recursively) and empties its child list.
void releaseChildren(bson* doc, uint32_t i)
{
    uint32_t c = nodes(doc)[i].first;
    while (c) {
        // Grandchildren go first. This changes the free list but never moves the array, so indexes
        // and pointers hold throughout.
        releaseChildren(doc, c);
        Node* n = &nodes(doc)[c];
        // Read before n->next is reused as the free-list link, or the walk would continue into
        // released nodes.
        uint32_t next = n->next;
        releaseValue(doc, n);
        vmem_strfree(doc->b_vmem, n->name);
        n->name = nullptr;
        n->type = 0;
        n->next = nodes(doc)[0].next;
        nodes(doc)[0].next = c;
        c = next;
    }
    Node* n = &nodes(doc)[i];
    n->first = n->last = 0;
    // The next unnamed child of an emptied array is thus called "0" again.
    n->count = 0;
}

// Writes over n without releasing anything, so n must not own a string or children. The type is
// set last: on failure the node keeps its old type.
int setValue(bson* doc, Node* n, const Value& v)
{
    switch (v.type) {
    case BSON_DOUBLE: n->v.d = v.d; break;
    case BSON_INT64: n->v.i64 = v.i64; break;
    case BSON_INT32: n->v.i32 = v.i32; break;
    case BSON_BOOL: n->v.b = v.b; break;
    case BSON_NULL:
    case BSON_DOCUMENT:
    case BSON_ARRAY: break;
    case BSON_STRING: {
        // The length counts the NUL, so an empty string has length 1 and 0 is invalid.
        if (v.len == 0 || !v.text)
            return EINVAL;
        char* p = static_cast<char*>(vmem_alloc(doc->b_vmem, v.len, 0));
        if (!p)
            return ENOMEM;
        // The last byte is written here and not copied, so the source needs no NUL of its own.
        std::memcpy(p, v.text, v.len - 1);
        p[v.len - 1] = '\0';
        n->v.s.p = p;
        n->v.s.len = v.len;
        break;
    }
    default: return EINVAL;
    }
    n->type = static_cast<uint8_t>(v.type);
    return 0;
}

bool validType(int type)
{
    switch (type) {
    case BSON_DOUBLE: case BSON_STRING: case BSON_DOCUMENT: case BSON_ARRAY:
    case BSON_BOOL: case BSON_NULL: case BSON_INT32: case BSON_INT64: return true;
    default: return false;
    }
}

}  // namespace

// Offsets of released nodes give null, but only until the node is reused; a kept offset may then
// name a different element.
Node* nodeAt(bson* doc, bson_off off)
{
    if (!doc->b_buf || off >= doc->b_docsize)
        return nullptr;
    Node* n = &nodes(doc)[off];
    return n->type ? n : nullptr;
}

bool isContainer(const Node* n)
{
    return n->type == BSON_DOCUMENT || n->type == BSON_ARRAY;
}

// Walks the children in order, so the cost grows with their number. parent must be live. A
// separator inside name has no special meaning here.
uint32_t findChild(bson* doc, uint32_t parent, std::string_view name)
{
    for (uint32_t c = nodes(doc)[parent].first; c; c = nodes(doc)[c].next) {
        const char* n = nodes(doc)[c].name;
        if (std::strlen(n) == name.size() && std::memcmp(n, name.data(), name.size()) == 0)
            return c;
    }
    return 0;
}

int resolve(bson* doc, bson_off parent, const char* path, uint32_t* out)
{
    Node* n = nodeAt(doc, parent);
    if (!n)
        return ENOENT;
    uint32_t at = static_cast<uint32_t>(parent);
    if (path) {
        std::string_view rest(path);
        while (true) {
            // Checked at each step, so a path that leads through a number or string is ENOENT.
            // With a null path this is skipped and any live element will do.
            if (!isContainer(&nodes(doc)[at]))
                return ENOENT;
            // "a.b" is cut at 1: "a" is looked up first, then "b" below it. "a." ends by looking
            // up the member named "" in a.
            size_t cut = doc->b_sep ? rest.find(doc->b_sep) : std::string_view::npos;
            uint32_t child = findChild(doc, at, rest.substr(0, cut));
            if (!child)
                return ENOENT;
            at = child;
            if (cut == std::string_view::npos)
                break;
            rest.remove_prefix(cut + 1);
        }
    }
    *out = at;
    return 0;
}

// leaf points into name, so name must outlive it. Only the container has to exist; missing parents
// are not created.
int resolveContainer(bson* doc, bson_off parent, const char* name, uint32_t* container, std::string_view* leaf)
{
    std::string_view full(name);
    size_t cut = doc->b_sep ? full.rfind(doc->b_sep) : std::string_view::npos;
    uint32_t at = 0;
    if (cut == std::string_view::npos) {
        if (!nodeAt(doc, parent))
            return ENOENT;
        at = static_cast<uint32_t>(parent);
        *leaf = full;
    } else {
        // resolve() needs a NUL-terminated path, hence the copy. "a.b.c" gives the prefix "a.b"
        // and the leaf "c".
        std::string prefix(full.substr(0, cut));
        if (int err = resolve(doc, parent, prefix.c_str(), &at))
            return err;
        *leaf = full.substr(cut + 1);
    }
    if (!isContainer(&nodes(doc)[at]))
        return ENOTDIR;
    *container = at;
    return 0;
}

// Name, parent and place among the siblings stay. Because the new value is copied before the old
// one is released, v.text may even point to this element's own string.
int assign(bson* doc, uint32_t off, const Value& v)
{
    if (!validType(v.type))
        return EINVAL;
    // Build the new value first so that a failure leaves the element as it was.
    Node fresh{};
    if (int err = setValue(doc, &fresh, v))
        return err;
    releaseChildren(doc, off);
    Node* n = &nodes(doc)[off];
    releaseValue(doc, n);
    n->type = fresh.type;
    n->v = fresh.v;
    return 0;
}

int storeChild(bson* doc, uint32_t container, std::string_view name, bool nullName, const Value& v, bool replace,
               uint32_t* out)
{
    if (!validType(v.type))
        return EINVAL;
    std::string indexName;
    if (nullName) {
        if (nodes(doc)[container].type != BSON_ARRAY)
            return EINVAL;
        // With two children added so far the new one is named "2".
        indexName = std::to_string(nodes(doc)[container].count);
        name = indexName;
    }
    // Names are stored without a length and compared with strlen, so one holding a NUL could not
    // be found again.
    if (name.find('\0') != std::string_view::npos)
        return EINVAL;
    if (uint32_t existing = findChild(doc, container, name)) {
        if (!replace)
            return EEXIST;
        if (int err = assign(doc, existing, v))
            return err;
        if (out)
            *out = existing;
        return 0;
    }
    char* copy = vmem_strndup(doc->b_vmem, name.data(), name.size(), 0);
    if (!copy)
        return ENOMEM;
    uint32_t i = 0;
    if (int err = allocNode(doc, &i)) {
        vmem_strfree(doc->b_vmem, copy);
        return err;
    }
    Node* n = &nodes(doc)[i];
    if (int err = setValue(doc, n, v)) {
        vmem_strfree(doc->b_vmem, copy);
        // The node is not linked to its container yet, so putting it on the free list undoes
        // everything.
        n->type = 0;
        n->next = nodes(doc)[0].next;
        nodes(doc)[0].next = i;
        return err;
    }
    n->name = copy;
    n->parent = container;
    // Fetched only now because allocNode may have moved the array.
    Node* c = &nodes(doc)[container];
    if (c->last)
        nodes(doc)[c->last].next = i;
    else
        c->first = i;
    c->last = i;
    c->count++;
    if (out)
        *out = i;
    return 0;
}

// Child names are passed on literally, so a separator in them is not taken for a path. A member of
// that name in dst is replaced as a whole, not merged with.
int copyTree(bson* src, uint32_t srcoff, bson* dst, uint32_t dstoff, std::string_view name)
{
    // Stays valid during the copy because only dst grows, which is why src and dst must differ.
    const Node* s = &nodes(src)[srcoff];
    Value v;
    v.type = s->type;
    switch (s->type) {
    case BSON_DOUBLE: v.d = s->v.d; break;
    case BSON_INT64: v.i64 = s->v.i64; break;
    case BSON_INT32: v.i32 = s->v.i32; break;
    case BSON_BOOL: v.b = s->v.b; break;
    case BSON_STRING:
        v.text = s->v.s.p;
        v.len = s->v.s.len;
        break;
    default: break;
    }
    uint32_t made = 0;
    if (int err = storeChild(dst, dstoff, name, false, v, true, &made))
        return err;
    for (uint32_t c = nodes(src)[srcoff].first; c; c = nodes(src)[c].next) {
        if (int err = copyTree(src, c, dst, made, nodes(src)[c].name))
            return err;
    }
    return 0;
}

void reportRead(bson* doc, bson_off off, const char* name, int type, int error)
{
    if (error && doc->b_errfunc)
        doc->b_errfunc(doc, off, name, type, error, bson_errtext(error));
}

void report(bson* doc, bson_off off, const char* name, int type, int error)
{
    // Success returns before the clearing, so a stored syntax position survives later calls that
    // succeed.
    if (!error)
        return;
    doc->b_parse_line = 0;
    doc->b_parse_err[0] = '\0';
    reportRead(doc, off, name, type, error);
}

}  // namespace norb

// Lifecycle lives here, beside the storage it manages.

int bson_init(bson* doc, void* buf, size_t size, vmem* heap, char sep, int capacity, bson_errfunc errfunc)
{
    // Overwrites all fields without releasing anything, so a document in use needs bson_fini
    // first. b_buf is null until the allocation succeeds, so bson_fini may also follow a failed
    // call.
    std::memset(doc, 0, sizeof(*doc));
    doc->b_vmem = heap ? heap : vmem_heap;
    doc->b_sep = sep;
    doc->b_quote = '"';
    doc->b_doctype = BSON_DOCUMENT;
    doc->b_errfunc = errfunc;
    if (buf || size)
        return EINVAL;
    // A capacity below 2 or from 1048576 up is replaced by 16; it is only a starting size, as
    // grow() adds room.
    uint32_t want = capacity > 1 && capacity < (1 << 20) ? uint32_t(capacity) : 16;
    auto* n = static_cast<norb::Node*>(vmem_zalloc(doc->b_vmem, size_t(want) * sizeof(norb::Node), 0));
    if (!n)
        return ENOMEM;
    doc->b_buf = n;
    doc->b_bufsize = uint64_t(want) * sizeof(norb::Node);
    // The zeroed root already has no children and an empty free list; only its type is left to
    // set.
    doc->b_docsize = 1;
    n[0].type = BSON_DOCUMENT;
    return 0;
}

void bson_fini(bson* doc)
{
    // Makes a second call do nothing.
    if (!doc->b_buf)
        return;
    // Must come before the array is freed, since the nodes hold the only pointers to the names and
    // strings.
    norb::releaseChildren(doc, 0);
    vmem_free(doc->b_vmem, doc->b_buf, doc->b_bufsize);
    doc->b_buf = nullptr;
    doc->b_bufsize = 0;
    doc->b_docsize = 0;
}
