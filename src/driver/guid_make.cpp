/*
 * Composes 16-byte device GUIDs: guid_make splits the source into little-endian integers, lets the
 * kind replace some of them or derive D from the wall clock, and writes them back. GUID_FROM_BYTES
 * leaves early, placing its payload bytes directly. The one state kept between calls is the atomic
 * serial counter, which restarts with the process.
 */
#include "driver/guid_make.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sys/time.h>

#ifndef QUIVEN_COMPANY_ID
#define QUIVEN_COMPANY_ID 0x0A1B2C
#endif

namespace {

// The largest 40-bit value, about 34.8 years of milliseconds; it also serves as the all-ones D of
// a serial GUID.
constexpr uint64_t kMaxMillis = 0xFFFFFFFFFFull;
std::atomic<uint32_t> serialCounter{0};

uint64_t readLE(const uint8_t* p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

void writeLE(uint8_t* p, int n, uint64_t v)
{
    for (int i = 0; i < n; ++i, v >>= 8)
        p[i] = static_cast<uint8_t>(v);
}

// Milliseconds from base + start (seconds) to now, capped to 40 bits.
uint64_t elapsedMillis(uint32_t start, const timeval& now)
{
    int64_t from = DEVICE_TIME_BASE + int64_t(start);
    // A start still in the future counts as zero seconds, leaving just the milliseconds of the
    // current second.
    int64_t seconds = std::max<int64_t>(now.tv_sec, from) - from;
    uint64_t ms = uint64_t(seconds) * 1000 + uint64_t(now.tv_usec / 1000);
    return std::min(ms, kMaxMillis);
}

}  // namespace

uint32_t guid_company_id()
{
    return QUIVEN_COMPANY_ID & 0xFFFFFF;
}

void guid_make(uint8_t* out, const uint8_t* src, int kind, const void* data, size_t length)
{
    uint8_t source[16] = {};
    if (src)
        std::memcpy(source, src, 16);
    uint32_t a = uint32_t(readLE(source, 4));
    uint32_t b = uint32_t(readLE(source + 4, 4));
    uint32_t c = uint32_t(readLE(source + 8, 3));
    uint64_t d = 0;
    timeval now{};
    gettimeofday(&now, nullptr);
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint8_t g[16] = {};

    switch (kind) {
    case GUID_CREATED: {
        int64_t since = std::max<int64_t>(int64_t(now.tv_sec) - DEVICE_TIME_BASE, 0);
        // The later of clock and source A wins: source 500 at base + 300 gives 500.
        a = uint32_t(std::min<int64_t>(std::max<int64_t>(since, a), 0xFFFFFFFFLL));
        break;
    }
    case GUID_ELAPSED: d = elapsedMillis(a, now); break;
    case GUID_FROM_BYTES: {
        uint8_t in[12] = {};
        if (bytes)
            std::memcpy(in, bytes, std::min<size_t>(length, 12));
        std::memcpy(g, in, 8);
        g[11] = in[8];
        g[12] = in[9];
        g[13] = 0;
        g[14] = in[10];
        g[15] = in[11];
        // Byte 13 stays 0, so input bytes 10 and 11 land at 14 and 15, around it.
        writeLE(g + 8, 3, src ? c : guid_company_id());
        std::memcpy(out, g, 16);
        return;
    }
    case GUID_ELAPSED_ID: {
        // Needs the source's A, so it must run before the data bytes replace a.
        d = elapsedMillis(a, now);
        uint8_t id[4] = {};
        if (bytes)
            std::memcpy(id, bytes, std::min<size_t>(length, 4));
        a = uint32_t(readLE(id, 4));
        break;
    }
    default:
        a = 0xFFFFFFFF;
        // fetch_add returns the old value, hence the + 1; concurrent callers get distinct numbers
        // until 32 bits wrap.
        b = serialCounter.fetch_add(1) + 1;
        c = guid_company_id();
        d = kMaxMillis;
        break;
    }
    writeLE(g, 4, a);
    writeLE(g + 4, 4, b);
    writeLE(g + 8, 3, c);
    writeLE(g + 11, 5, d);
    std::memcpy(out, g, 16);
}
