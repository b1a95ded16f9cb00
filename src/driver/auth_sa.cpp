// "sa" records: a 16-byte key, a bit set and a payload of fixed size, kept in a balanced tree
// ordered by the key bytes.
#include "driver/auth.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/report.h"
#include "maker/memvo/vmem.h"

namespace {

// Compares nothing but the key, so bits and payload can change while a record sits in the tree.
int compareKeys(const void* a, const void* b)
{
    return std::memcmp(static_cast<const auth_sa*>(a)->sa_key, static_cast<const auth_sa*>(b)->sa_key, 16);
}

// Number of 64-bit words for a bit count, rounded up: 0 gives 0, 64 gives 1, 65 gives 2. Widening
// first keeps the addition from wrapping for counts near the 32-bit limit.
uint64_t words(uint32_t bits) { return (uint64_t{bits} + 63) / 64; }

// The probe needs only its key filled in, as the comparison reads no other field.
auth_sa* find(tree* t, const uint8_t* key)
{
    auth_sa probe{};
    std::memcpy(probe.sa_key, key, 16);
    return static_cast<auth_sa*>(tree_lookup(t, &probe));
}

// The sizes passed back are worked out from sa_bits and sa_size, so neither may change after
// allocation. The tree node lies inside the record, so a record still in a tree must be taken out
// first.
void freeRecord(void* record, void* = nullptr)
{
    auto* sa = static_cast<auth_sa*>(record);
    vmem_free(vmem_heap, sa->sa_map, words(sa->sa_bits) * 8);
    vmem_free(vmem_heap, sa->sa_data, sa->sa_size);
    vmem_free(vmem_heap, sa, sizeof *sa);
}

// Guards the memory of the map, whose capacity is a whole number of words: a 10-bit record accepts
// indexes 0 to 63.
bool inRange(const auth_sa* sa, uint16_t index) { return index < words(sa->sa_bits) * 64; }

bool anySet(const auth_sa* sa)
{
    uint64_t n = words(sa->sa_bits);
    uint64_t count = 0;
    for (uint64_t i = 0; i < n; ++i) {
        uint64_t w = sa->sa_map[i];
        // Only bits below sa_bits count. With 70 bits the last word keeps 70 % 64 = 6 of them,
        // mask 0x3f. A multiple of 64 must skip this, as the mask would come out as 0 and hide a
        // full word.
        if (i == n - 1 && sa->sa_bits % 64)
            w &= (uint64_t{1} << (sa->sa_bits % 64)) - 1;
        count += static_cast<uint64_t>(__builtin_popcountll(w));
    }
    return count != 0;
}

}  // namespace

void auth_sa_tree_init(tree* t)
{
    tree_init(t, compareKeys, offsetof(auth_sa, sa_node));
}

void auth_sa_tree_fini(tree* t)
{
    tree_teardown(t, freeRecord, nullptr);
    tree_fini(t);
}

// For an existing key, bits is ignored and size matters only together with a payload. An index
// outside the map is skipped without an error, while the payload is still stored.
void auth_sa_add(tree* t, const uint8_t* key, uint16_t index, uint32_t bits, const void* payload, uint64_t size)
{
    auth_sa* sa = find(t, key);
    bool fresh = !sa;
    if (fresh) {
        sa = static_cast<auth_sa*>(vmem_zalloc(vmem_heap, sizeof *sa, VMEM_NOFAIL));
        std::memcpy(sa->sa_key, key, 16);
        sa->sa_bits = bits;
        sa->sa_map = static_cast<uint64_t*>(vmem_zalloc(vmem_heap, words(bits) * 8, VMEM_NOFAIL));
        sa->sa_size = size;
        sa->sa_data = static_cast<uint8_t*>(vmem_zalloc(vmem_heap, size, VMEM_NOFAIL));
    }
    if (inRange(sa, index))
        sa->sa_map[index / 64] |= uint64_t{1} << (index % 64);
    if (payload) {
        if (size != sa->sa_size) {
            std::fprintf(stderr, "auth_sa_add: auth:%d: assertion failed: size == sa->sa_size\n", __LINE__);
            std::abort();
        }
        std::memcpy(sa->sa_data, payload, size);
    }
    // Inserted once the key is in place, because the tree orders by it.
    if (fresh)
        tree_insert(t, sa);
}

void auth_sa_clear(tree* t, const uint8_t* key, uint16_t index)
{
    auth_sa* sa = find(t, key);
    if (!sa)
        return;
    if (inRange(sa, index))
        sa->sa_map[index / 64] &= ~(uint64_t{1} << (index % 64));
    // Checked even if the index was out of range, so a record that has no counted bits goes away
    // on any clear of its key.
    if (!anySet(sa)) {
        tree_delete(t, sa);
        freeRecord(sa);
    }
}

int auth_sa_test(tree* t, const uint8_t* key, uint16_t index)
{
    auth_sa* sa = find(t, key);
    if (!sa || !inRange(sa, index))
        return 0;
    // Index 70 reads word 1, bit 6; the shift binds tighter than the mask.
    return static_cast<int>(sa->sa_map[index / 64] >> (index % 64) & 1);
}

int auth_sa_get(tree* t, const uint8_t* key, void* dst, uint64_t size)
{
    auth_sa* sa = find(t, key);
    if (!sa)
        return errmsg_int(ENOENT, nullptr);
    // A larger buffer is fine: only sa_size bytes are written and the rest is left alone.
    if (!dst || size < sa->sa_size)
        return errmsg_int(ENOBUFS, nullptr);
    std::memcpy(dst, sa->sa_data, sa->sa_size);
    return 0;
}

void auth_sa_remove(tree* t, const uint8_t* key)
{
    auth_sa* sa = find(t, key);
    if (!sa)
        return;
    tree_delete(t, sa);
    freeRecord(sa);
}
