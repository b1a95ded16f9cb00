/*
 * Fills a buffer with variable-length log records, each a header followed by its text and padded
 * to a multiple of DEVICE_LOG_ALIGN. One generator supplies message, argument, time step and ids
 * in turn, so adding or moving a draw changes what follows for the same seed. Writing ends at the
 * count or at the first record that does not fit.
 */
#include <cstdio>
#include <cstring>

#include "driver/nvme_log_records.h"
#include "sim/pages/pages.h"
#include "sim/pages/rng.h"

namespace sim::pages {

namespace {

struct Message {
    uint8_t facility;
    uint8_t priority;
    int32_t error;
    const char* format;  // one %u
};

constexpr Message kMessages[] = {
    {0, 6, 0, "nvme: controller %u ready"},
    {24, 6, 0, "pool %u: scrub started"},
    {24, 5, 0, "pool %u: scrub finished, 0 errors"},
    {32, 4, 13, "auth: namespace %u password rejected"},
    {0, 3, 5, "flash: channel %u read retry exhausted"},
    {120, 4, 0, "thermal: sensor %u above 70C"},
    {192, 6, 0, "host port %u link up"},
    {16, 7, 0, "ble: advertising interval %u ms"},
};

}  // namespace

size_t fillDeviceLog(std::span<uint8_t> out, unsigned count, uint64_t seed, uint64_t startTodUs)
{
    std::memset(out.data(), 0, out.size());
    detail::Rng rng(seed);
    size_t at = 0;
    uint64_t tod = startTodUs;
    for (unsigned i = 0; i < count; ++i) {
        const Message& m = kMessages[rng.below(sizeof kMessages / sizeof kMessages[0])];
        char text[96];
        // The formats must stay short enough for text: len is the uncut length, so a longer
        // message would make the copy below read past the array.
        int len = snprintf(text, sizeof text, m.format, unsigned(rng.below(8)));
        size_t msgLen = size_t(len) + 1;  // with its NUL
        size_t step = (sizeof(device_log_header) + msgLen + DEVICE_LOG_ALIGN - 1) / DEVICE_LOG_ALIGN * DEVICE_LOG_ALIGN;
        // at never passes out.size(), so the subtraction cannot wrap.
        if (out.size() - at < step)
            break;
        device_log_header h{};
        h.los_seq = i + 1;
        h.los_tod = tod;
        tod += 1000 + rng.below(5'000'000);
        h.los_fac = m.facility;
        h.los_pri = m.priority;
        h.los_cpu = uint8_t(rng.below(4));
        h.los_pid = int32_t(100 + rng.below(400));
        h.los_err = m.error;
        h.los_len = uint32_t(msgLen);
        std::memcpy(out.data() + at, &h, sizeof h);
        std::memcpy(out.data() + at + sizeof h, text, msgLen);
        at += step;
    }
    return at;
}

}  // namespace sim::pages
