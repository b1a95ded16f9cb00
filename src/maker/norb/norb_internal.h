// Element storage of a document: one array of nodes in b_buf, indexed by element offset. Node 0
// is the root. Children form a singly linked list in insertion order. Released nodes (type 0) are
// chained through `next` from the root's `next`, which a root never needs otherwise.
#pragma once

#include "maker/norb/norb.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace norb {

// Text built from document values (which may be passwords) is wiped before its memory goes back
// to the heap, also when the string grows and moves.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) {}
    T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, size_t n)
    {
        explicit_bzero(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const { return true; }
};
using WipedString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// Wipes the string's characters (also those held inside the object itself) and empties it.
inline void wipe(WipedString& s)
{
    explicit_bzero(s.data(), s.size());
    s.clear();
}


struct Node {
    uint32_t parent;
    uint32_t first;  // first child, 0 when none (the root is never a child)
    uint32_t last;
    uint32_t next;   // next sibling
    uint32_t count;  // children added so far (names the next array index)
    uint8_t type;    // 0 for a released node
    char* name;      // heap copy (strlen + 1), null for the root
    union {
        double d;
        int64_t i64;
        int32_t i32;
        bool b;
        struct {
            char* p;       // heap block of len bytes, NUL-terminated
            uint32_t len;  // counts the NUL
        } s;
    } v;
};

// A value to store, as read from the caller's arguments or from JSON text.
struct Value {
    int type = 0;
    double d = 0;
    int64_t i64 = 0;
    int32_t i32 = 0;
    bool b = false;
    const char* text = nullptr;  // BSON_STRING: len - 1 bytes, a NUL is added
    uint32_t len = 0;
};

Node* nodeAt(bson* doc, bson_off off);  // null when off names no live element
bool isContainer(const Node* n);

// Finds a child by its literal name (len bytes). Returns its offset or 0.
uint32_t findChild(bson* doc, uint32_t parent, std::string_view name);

// Resolves a dotted path from parent (null: parent itself; "" names the member ""). Returns 0
// or ENOENT.
int resolve(bson* doc, bson_off parent, const char* path, uint32_t* out);

// Splits name at its last separator: *container is the element the leaf belongs to.
int resolveContainer(bson* doc, bson_off parent, const char* name, uint32_t* container, std::string_view* leaf);

// Stores a child of container under a literal name (empty view with nullName: array index).
// replace: an existing child of that name takes the value in place; otherwise EEXIST.
int storeChild(bson* doc, uint32_t container, std::string_view name, bool nullName, const Value& v, bool replace,
               uint32_t* out);

// Gives the element at off a new value in place (its children and old value released).
int assign(bson* doc, uint32_t off, const Value& v);

// Copies the subtree at srcoff of src as child `name` of dstoff (replacing). src != dst.
int copyTree(bson* src, uint32_t srcoff, bson* dst, uint32_t dstoff, std::string_view name);

// Hands an error to the document's callback. Only the JSON reader's own errors keep the position
// of a syntax error (reportRead); every other error clears it first, so that the callback never
// names the line of an earlier, unrelated text.
void report(bson* doc, bson_off off, const char* name, int type, int error);
void reportRead(bson* doc, bson_off off, const char* name, int type, int error);

int parseJson(bson* doc, const char* text, const char* end, const char** stop);
int writeJson(bson* doc, uint32_t off, std::string& out);

}  // namespace norb
