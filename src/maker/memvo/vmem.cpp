// Every block carries a small header in front of it: the requested size, a marker, and the
// distance back to the start of the underlying allocation (for aligned blocks). The header is kept
// in every build so that one code path serves all; only the checks depend on assertions.
#include "maker/memvo/vmem.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct vmem {
    int unused;
};

namespace {

vmem processHeap{};

constexpr uint32_t kLiveMark = 0x6d656d76;  // "vmem"
constexpr uint32_t kDeadMark = 0x64656164;
constexpr size_t kHeader = 16;

struct Header {
    uint64_t size;
    uint32_t mark;
    uint32_t lead;  // bytes between the underlying allocation and this header
};
static_assert(sizeof(Header) == kHeader);

// The armed fault of vmem_fail_once: the smallest size it applies to (0: none) and how many such
// allocations still succeed before it.
std::atomic<size_t> failMinBytes{0};
std::atomic<unsigned> failSkip{0};

bool injectedFailure(size_t size)
{
    size_t min = failMinBytes.load(std::memory_order_relaxed);
    if (min == 0 || size < min)
        return false;
    if (failSkip.load(std::memory_order_relaxed) > 0) {
        failSkip.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    failMinBytes.store(0, std::memory_order_relaxed);
    return true;
}

[[noreturn]] void stop(const char* what, size_t a, size_t b)
{
    std::fprintf(stderr, "vmem: %s (%zu, %zu)\n", what, a, b);
    std::abort();
}

Header* headerOf(void* block)
{
    return reinterpret_cast<Header*>(static_cast<char*>(block) - kHeader);
}

void* place(size_t size, size_t align, int flags, bool zero)
{
    // The header sits directly before the block; with a large alignment the block is moved up
    // inside a larger allocation and the header records how far.
    size_t extra = align > kHeader ? align : kHeader;
    if (size > SIZE_MAX - extra) {
        if (flags & VMEM_NOFAIL)
            stop("allocation too large", size, align);
        return nullptr;
    }
    char* raw = injectedFailure(size) ? nullptr
                                      : static_cast<char*>(zero ? std::calloc(1, size + extra) : std::malloc(size + extra));
    if (!raw) {
        if (flags & VMEM_NOFAIL)
            stop("out of memory", size, align);
        return nullptr;
    }
    uintptr_t start = reinterpret_cast<uintptr_t>(raw) + kHeader;
    uintptr_t aligned = (start + align - 1) & ~(uintptr_t(align) - 1);
    char* block = reinterpret_cast<char*>(aligned);
    Header* h = headerOf(block);
    h->size = size;
    h->mark = kLiveMark;
    h->lead = static_cast<uint32_t>(reinterpret_cast<char*>(h) - raw);
    return block;
}

}  // namespace

vmem* vmem_heap = &processHeap;

void* vmem_alloc(vmem*, size_t size, int flags)
{
    return place(size, kHeader, flags, false);
}

void* vmem_zalloc(vmem*, size_t size, int flags)
{
    return place(size, kHeader, flags, true);
}

void* vmem_zxalloc(vmem*, size_t size, size_t align, int reserved1, int reserved2)
{
    if (reserved1 != 0 || reserved2 != 0 || align == 0 || (align & (align - 1)) != 0 || align > (1u << 20))
        return nullptr;
    return place(size, align < kHeader ? kHeader : align, 0, true);
}

void vmem_free(vmem*, void* block, size_t size)
{
    if (!block)
        return;
    Header* h = headerOf(block);
#ifndef NDEBUG
    if (h->mark != kLiveMark)
        stop(h->mark == kDeadMark ? "block freed twice" : "not a heap block", size, 0);
    if (h->size != size)
        stop("vmem_free: size differs from the allocated size", size, h->size);
#endif
    h->mark = kDeadMark;
    std::free(reinterpret_cast<char*>(h) - h->lead);
}

char* vmem_strdup(vmem* heap, const char* text, int flags)
{
    if (!text)
        return nullptr;
    return vmem_strndup(heap, text, std::strlen(text), flags);
}

char* vmem_strndup(vmem* heap, const char* text, size_t length, int flags)
{
    if (!text)
        return nullptr;
    size_t n = strnlen(text, length);
    char* copy = static_cast<char*>(vmem_alloc(heap, n + 1, flags));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

void vmem_strfree(vmem* heap, char* text)
{
    if (text)
        vmem_free(heap, text, std::strlen(text) + 1);
}

void vmem_fail_once(size_t min_bytes, unsigned skip)
{
    failSkip.store(skip, std::memory_order_relaxed);
    failMinBytes.store(min_bytes, std::memory_order_relaxed);
}
