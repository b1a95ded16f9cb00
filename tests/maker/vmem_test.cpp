/*
 * Tests an allocator whose callers hand back each block with the size they asked for. It covers
 * zeroing, alignment, string copies, empty blocks, requests too large to meet, a failure injected
 * on purpose and the size check on free.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "maker/memvo/vmem.h"

TEST(Vmem, BlocksAreZeroedAlignedAndCopiesTerminated)
{
    auto* z = static_cast<unsigned char*>(vmem_zalloc(vmem_heap, 100, VMEM_NOFAIL));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(z[i], 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(z) % 16, 0u);
    vmem_free(vmem_heap, z, 100);

    for (size_t align : {16, 64, 4096}) {
        // The size works out to 8760 bytes, which is no multiple of 64 or 4096, so alignment
        // cannot come from the size itself.
        auto* p = static_cast<unsigned char*>(vmem_zxalloc(vmem_heap, 240 * 146 / 4, align, 0, 0));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << align;
        EXPECT_EQ(p[240 * 146 / 4 - 1], 0);
        vmem_free(vmem_heap, p, 240 * 146 / 4);
    }
    EXPECT_EQ(vmem_zxalloc(vmem_heap, 10, 48, 0, 0), nullptr);  // not a power of two

    char* s = vmem_strndup(vmem_heap, "abcdef", 3, VMEM_NOFAIL);
    EXPECT_STREQ(s, "abc");
    // No size is passed, as it is taken from the string's length; the string must still be as long
    // as when it was allocated.
    vmem_strfree(vmem_heap, s);
    EXPECT_EQ(vmem_strdup(vmem_heap, nullptr, VMEM_NOFAIL), nullptr);
    vmem_strfree(vmem_heap, nullptr);
    vmem_free(vmem_heap, nullptr, 0);
}

// Both blocks are live at once, so an address shared by all empty blocks would fail.
TEST(Vmem, ZeroSizedBlocksAreDistinct)
{
    void* a = vmem_alloc(vmem_heap, 0, VMEM_NOFAIL);
    void* b = vmem_alloc(vmem_heap, 0, VMEM_NOFAIL);
    EXPECT_NE(a, b);
    vmem_free(vmem_heap, a, 0);
    vmem_free(vmem_heap, b, 0);
}

TEST(Vmem, ExhaustionWithoutNoFailReturnsNull)
{
    EXPECT_EQ(vmem_alloc(vmem_heap, SIZE_MAX - 8, 0), nullptr);
    // Close to the limit, added padding could wrap around: 64 more bytes would leave 55. Such a
    // request has to fail and not return a tiny block.
    EXPECT_EQ(vmem_zxalloc(vmem_heap, SIZE_MAX - 8, 64, 0, 0), nullptr);
}

TEST(Vmem, OneInjectedFailure)
{
    // Small blocks pass; the second block of at least 1000 bytes after the call fails, once.
    vmem_fail_once(1000, 1);
    void* small = vmem_alloc(vmem_heap, 999, 0);
    void* first = vmem_zalloc(vmem_heap, 1000, 0);
    void* second = vmem_zxalloc(vmem_heap, 4096, 64, 0, 0);
    void* third = vmem_alloc(vmem_heap, 4096, 0);
    EXPECT_NE(small, nullptr);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    vmem_free(vmem_heap, small, 999);
    vmem_free(vmem_heap, first, 1000);
    vmem_free(vmem_heap, third, 4096);

    // With a count of 0 the very next large block would fail, so the 2000-byte request shows that
    // the cancelling call worked.
    vmem_fail_once(1000, 0);
    vmem_fail_once(0, 0);  // cancelled before it struck
    void* kept = vmem_alloc(vmem_heap, 2000, 0);
    EXPECT_NE(kept, nullptr);
    vmem_free(vmem_heap, kept, 2000);
}

#ifndef NDEBUG
TEST(VmemDeathTest, WrongSizeOnFreeStopsWithAMessage)
{
    // In this style the child process runs the test binary afresh and does not continue from a
    // bare fork, which is more reliable when threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            void* p = vmem_alloc(vmem_heap, 32, VMEM_NOFAIL);
            vmem_free(vmem_heap, p, 31);
        },
        "size differs from the allocated size");
    // The block took 6 bytes for "label" and its NUL, but the shortened string "la" now suggests
    // 3.
    EXPECT_DEATH(
        {
            char* s = vmem_strdup(vmem_heap, "label", VMEM_NOFAIL);
            s[2] = '\0';  // the string no longer tells its block's size
            vmem_strfree(vmem_heap, s);
        },
        "size differs");
}
#endif
