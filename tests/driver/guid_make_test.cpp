/*
 * Tests the byte swaps and guid_make(), reading the 16-byte results back as little-endian fields.
 * Times are compared with readings of the clock the guids use, so the bounds hold however slowly
 * the test runs. Serials are drawn from several threads at once and gathered in a set, where a
 * repeated number would show as a missing entry.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include <sys/time.h>

#include "driver/byteorder.h"
#include "driver/guid_make.h"

namespace {

// Goes from the highest byte down, so the byte at the given position ends up lowest: 01 02 03
// gives 0x030201. n may be at most 8, or the top bytes are shifted out.
uint64_t field(const uint8_t* g, int at, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | g[at + i];
    return v;
}

// Seconds since the device's time base by the clock the guids read. time() reads a coarser
// clock, which can still show the last second for a few milliseconds after the guids' has moved on.
int64_t deviceSeconds()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return int64_t(now.tv_sec) - DEVICE_TIME_BASE;
}

}  // namespace

TEST(ByteOrder, SwapsReverseTheLowBytes)
{
    EXPECT_EQ(byteswap16(0xAABB), 0xBBAA);
    EXPECT_EQ(byteswap24(0x112233), 0x332211u);
    EXPECT_EQ(byteswap32(0x11223344), 0x44332211u);
    EXPECT_EQ(byteswap40(0x1122334455), 0x5544332211u);
    EXPECT_EQ(byteswap48(0xFF112233445566), 0x665544332211u);  // upper bytes 0
    EXPECT_EQ(byteswap64(0x1122334455667788), 0x8877665544332211u);
}

TEST(GuidMake, EachKindFillsItsFields)
{
    uint8_t src[16];
    for (int i = 0; i < 16; ++i)
        src[i] = uint8_t(0x10 + i);
    std::memset(src, 0, 4);  // A: the base itself
    uint8_t g[16];
    int64_t before = deviceSeconds();

    guid_make(g, src, GUID_CREATED, nullptr, 0);
    // The source time is 0, so the current time must win and lie between the two readings.
    EXPECT_GE(int64_t(field(g, 0, 4)), before);
    EXPECT_LE(int64_t(field(g, 0, 4)), deviceSeconds());
    EXPECT_EQ(field(g, 4, 4), field(src, 4, 4));
    EXPECT_EQ(field(g, 8, 3), field(src, 8, 3));
    EXPECT_EQ(field(g, 11, 5), 0u);
    uint8_t late[16] = {0xFF, 0xFF, 0xFF, 0xFF};
    guid_make(g, late, GUID_CREATED, nullptr, 0);
    EXPECT_EQ(field(g, 0, 4), 0xFFFFFFFFu);  // a later source time is kept

    uint8_t future[16] = {};
    // A source time one hour ahead must not wrap round to a huge elapsed value; the check accepts
    // less than one second.
    uint32_t ahead = uint32_t(before + 3600);
    std::memcpy(future, &ahead, 4);
    guid_make(g, future, GUID_ELAPSED, nullptr, 0);
    EXPECT_LT(field(g, 11, 5), 1000u);
    uint8_t origin[16] = {};  // the base itself: about eight years of milliseconds
    guid_make(g, origin, GUID_ELAPSED, nullptr, 0);
    // Eight years are about 252,000,000,000 ms, more than 32 bits hold, so this also covers the
    // fifth byte of the field.
    EXPECT_GE(field(g, 11, 5), uint64_t(before) * 1000);

    const uint8_t data[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    guid_make(g, nullptr, GUID_FROM_BYTES, data, sizeof data);
    // The data lands in bytes 0 to 7, 11, 12, 14 and 15; its last two bytes go unused. The zeros
    // at 8 to 10 only fill the gap, since the company id there is checked on its own below.
    const uint8_t fromBytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 9, 10, 0, 11, 12};
    EXPECT_EQ(std::memcmp(g, fromBytes, 8), 0);
    EXPECT_EQ(std::memcmp(g + 11, fromBytes + 11, 5), 0);
    EXPECT_EQ(field(g, 8, 3), guid_company_id());
    guid_make(g, src, GUID_FROM_BYTES, data, 3);
    EXPECT_EQ(field(g, 0, 8), 0x030201u);  // missing data bytes are 0
    EXPECT_EQ(field(g, 8, 3), field(src, 8, 3));

    const uint8_t id[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    guid_make(g, future, GUID_ELAPSED_ID, id, sizeof id);
    EXPECT_EQ(field(g, 0, 4), 0xEFBEADDEu);
    EXPECT_LT(field(g, 11, 5), 1000u);
}

TEST(GuidMake, SerialsAreDistinctAcrossThreads)
{
    // Sized before the threads start, so each thread can append to its own list without a lock.
    std::vector<std::vector<uint32_t>> got(4);
    std::vector<std::thread> threads;
    for (auto& list : got)
        threads.emplace_back([&list] {
            for (int i = 0; i < 500; ++i) {
                uint8_t g[16];
                guid_make(g, nullptr, 7, nullptr, 0);  // any kind above 4 is a serial
                EXPECT_EQ(field(g, 0, 4), 0xFFFFFFFFu);
                EXPECT_EQ(field(g, 11, 5), 0xFFFFFFFFFFu);
                list.push_back(uint32_t(field(g, 4, 4)));
            }
        });
    for (auto& t : threads)
        t.join();
    std::set<uint32_t> all;
    for (auto& list : got)
        all.insert(list.begin(), list.end());
    // Four threads with 500 serials each; one duplicate would leave fewer than 2000.
    EXPECT_EQ(all.size(), 2000u);
    EXPECT_GE(*all.begin(), 1u);
}
