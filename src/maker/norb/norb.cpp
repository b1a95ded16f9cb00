// Public element operations of libnorb over the node storage of norb_nodes.cpp.
#include "maker/norb/norb.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "maker/norb/norb_internal.h"

using norb::Node;
using norb::Value;

// The only value accepted when adding a document or array. The bytes are compared, not the
// address, so a caller may pass its own copy.
const char bson_empty[5] = {5, 0, 0, 0, 0};

namespace {

// Reads the value arguments that follow the type code.
int readValue(int type, va_list ap, Value* v)
{
    // Fills in only the type and the members that belong to it. Text is kept as the caller's
    // pointer at this stage, and a length of 0 is refused.
    v->type = type;
    switch (type) {
    case BSON_DOUBLE: {
        auto* p = va_arg(ap, const double*);
        if (!p)
            return EINVAL;
        v->d = *p;
        return 0;
    }
    case BSON_STRING: {
        auto* len = va_arg(ap, const uint32_t*);
        v->text = va_arg(ap, const char*);
        if (!len || !v->text || *len == 0)
            return EINVAL;
        v->len = *len;
        return 0;
    }
    case BSON_DOCUMENT:
    case BSON_ARRAY: {
        auto* p = va_arg(ap, const char*);
        // Containers start out empty; their members are added by further calls that name the new
        // element as parent.
        return p && std::memcmp(p, bson_empty, sizeof bson_empty) == 0 ? 0 : EINVAL;
    }
    case BSON_BOOL: {
        auto* p = va_arg(ap, const bool*);
        if (!p)
            return EINVAL;
        // Reads the raw byte, so any nonzero value counts as true even if it is not a proper bool.
        v->b = *reinterpret_cast<const unsigned char*>(p) != 0;
        return 0;
    }
    case BSON_NULL: return 0;
    case BSON_INT32: {
        auto* p = va_arg(ap, const int32_t*);
        if (!p)
            return EINVAL;
        v->i32 = *p;
        return 0;
    }
    case BSON_INT64: {
        auto* p = va_arg(ap, const int64_t*);
        if (!p)
            return EINVAL;
        v->i64 = *p;
        return 0;
    }
    default: return EINVAL;
    }
}

// Common body of bson_add and bson_set. A null name with replace overwrites the parent element
// itself; otherwise the value is stored as a child, under the last part of name or, with a null
// name, directly in parent without one.
int addOrSet(bson* doc, bson_off parent, const char* name, bson_off* node, int type, va_list ap, bool replace)
{
    if (!doc->b_buf)
        return EINVAL;
    Value v;
    // Arguments are checked before the document is touched, so a bad type or null pointer changes
    // nothing.
    if (int err = readValue(type, ap, &v))
        return err;
    uint32_t made = 0;
    if (!name && replace) {
        Node* n = norb::nodeAt(doc, parent);
        if (!n)
            return ENOENT;
        // Offset 0 is the root, which must remain a document: setting it to an array or a number
        // gives EINVAL.
        if (parent == 0 && type != BSON_DOCUMENT)
            return EINVAL;
        if (int err = norb::assign(doc, static_cast<uint32_t>(parent), v))
            return err;
        made = static_cast<uint32_t>(parent);
    } else {
        uint32_t container = 0;
        std::string_view leaf;
        if (name) {
            if (int err = norb::resolveContainer(doc, parent, name, &container, &leaf))
                return err;
        } else {
            Node* n = norb::nodeAt(doc, parent);
            if (!n)
                return ENOENT;
            container = static_cast<uint32_t>(parent);
        }
        // The flag tells storeChild that no name was given, which an empty leaf alone would not
        // distinguish from an empty name.
        if (int err = norb::storeChild(doc, container, leaf, name == nullptr, v, replace, &made))
            return err;
    }
    // Written only on success; after an error the caller's variable keeps its old value.
    if (node)
        *node = made;
    return 0;
}

}  // namespace

int bson_add(bson* doc, bson_off parent, const char* name, bson_off* node, int type, ...)
{
    va_list ap;
    va_start(ap, type);
    int err = addOrSet(doc, parent, name, node, type, ap, false);
    va_end(ap);
    // Runs for every outcome, success included, with the result in err.
    norb::report(doc, parent, name, type, err);
    return err;
}

int bson_set(bson* doc, bson_off parent, const char* name, bson_off* node, int type, ...)
{
    va_list ap;
    va_start(ap, type);
    int err = addOrSet(doc, parent, name, node, type, ap, true);
    va_end(ap);
    norb::report(doc, parent, name, type, err);
    return err;
}

int bson_get(bson* doc, bson_off parent, const char* name, bson_off* node, int type, ...)
{
    uint32_t at = 0;
    if (int err = norb::resolve(doc, parent, name, &at))
        return err;
    // The type must match exactly: asking for BSON_INT64 on a BSON_INT32 element gives EINVAL, not
    // a widened number. The argument list is opened only after these checks, so no early return
    // skips va_end.
    const Node* n = norb::nodeAt(doc, at);
    if (n->type != type)
        return EINVAL;
    va_list ap;
    va_start(ap, type);
    int err = 0;
    switch (type) {
    case BSON_DOUBLE:
        if (auto* p = va_arg(ap, double*)) *p = n->v.d;
        break;
    case BSON_STRING: {
        auto* len = va_arg(ap, uint32_t*);
        auto* text = va_arg(ap, const char**);
        if (len) *len = n->v.s.len;
        // Hands out the pointer held by the node, not a copy, so the caller must not free it.
        if (text) *text = n->v.s.p;
        break;
    }
    case BSON_BOOL:
        if (auto* p = va_arg(ap, bool*)) *p = n->v.b;
        break;
    case BSON_INT32:
        if (auto* p = va_arg(ap, int32_t*)) *p = n->v.i32;
        break;
    case BSON_INT64:
        if (auto* p = va_arg(ap, int64_t*)) *p = n->v.i64;
        break;
    // Null, documents and arrays have no value to return; the caller gets their offset through
    // node.
    default: break;
    }
    va_end(ap);
    if (node)
        *node = at;
    return err;
}

int bson_lookup(bson* doc, bson_off parent, const char* path, bson_off* node, uint8_t* type)
{
    uint32_t at = 0;
    // Refused here because resolve also accepts a null path, as bson_copy uses it to check a bare
    // offset.
    if (!path)
        return ENOENT;
    if (int err = norb::resolve(doc, parent, path, &at))
        return err;
    if (node)
        *node = at;
    if (type)
        *type = norb::nodeAt(doc, at)->type;
    return 0;
}

int bson_exists(bson* doc, bson_off parent, const char* name, bson_off* node, uint8_t* type)
{
    // Returns 1 or 0, not an error code, so the reason for a failed lookup is lost.
    return name && bson_lookup(doc, parent, name, node, type) == 0;
}

// The result 0 can mark the end because offset 0 is the root and so is no one's child. An unknown
// parent, a non-container and an empty container all give 0.
bson_iter bson_first(bson* doc, bson_off parent)
{
    const Node* n = norb::nodeAt(doc, parent);
    return n && norb::isContainer(n) ? n->first : 0;
}

bson_off bson_next(bson* doc, bson_iter* iter, uint8_t* type, const char** name, bson_off* node)
{
    if (!iter || !*iter)
        return 0;
    const Node* n = norb::nodeAt(doc, *iter);
    if (!n) {
        *iter = 0;
        return 0;
    }
    // Saved first because the iterator moves to the following sibling before the return; the last
    // element leaves it at 0, which ends the next call.
    bson_off at = *iter;
    if (type)
        *type = n->type;
    if (name)
        *name = n->name;
    if (node)
        *node = at;
    *iter = n->next;
    return at;
}

int bson_copy(bson* src, bson_off srcoff, bson* dst, bson_off dstoff, const char* name, int type)
{
    int err = 0;
    uint32_t from = 0, into = 0;
    // The source is checked before the destination, and the first failure decides the code. A type
    // of 0 accepts any element. Failures set err instead of returning, so they still reach the
    // report at the end.
    if (!name || norb::resolve(src, srcoff, nullptr, &from) || !norb::isContainer(norb::nodeAt(src, from))) {
        err = name ? ENOENT : EINVAL;
    } else if (uint32_t child = norb::findChild(src, from, name); !child) {
        err = ENOENT;
    } else if (type && norb::nodeAt(src, child)->type != type) {
        err = EINVAL;
    } else if (norb::resolve(dst, dstoff, nullptr, &into) != 0) {
        err = ENOENT;
    } else if (!norb::isContainer(norb::nodeAt(dst, into))) {
        err = ENOTDIR;
    } else if (src != dst) {
        err = norb::copyTree(src, child, dst, into, name);
    } else {
        // Within one document the copy goes through a scratch document, so that a copy into the
        // element's own subtree never reads what it is writing.
        bson scratch;
        // The scratch document takes over the source's heap and separator.
        err = bson_init(&scratch, nullptr, 0, src->b_vmem, src->b_sep, 16, nullptr);
        if (!err)
            err = norb::copyTree(src, child, &scratch, 0, name);
        if (!err)
            err = norb::copyTree(&scratch, norb::findChild(&scratch, 0, name), dst, into, name);
        bson_fini(&scratch);
    }
    // Reported against the destination, even when the source was at fault.
    norb::report(dst, dstoff, name, type, err);
    return err;
}
