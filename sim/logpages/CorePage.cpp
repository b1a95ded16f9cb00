// "core": the device's core image, a binary blob of the size of the core last taken (empty
// until the "core" reset takes one, or the scenario gives one). The bytes follow from the device GUID, so every read of a piece sees the same image.
#include "sim/logpages/LogPageTable.h"

#include <functional>

namespace sim {

namespace {

uint64_t mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

LogPageResult corePage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    uint64_t size = ctx.device.settings.core;
    if (offset > size)
        return {nvme::kInvalidField, {}};
    uint64_t seed = std::hash<std::string>{}(ctx.device.fguid);
    LogPageResult r;
    r.bytes.resize(std::min<uint64_t>(length, size - offset));
    for (size_t i = 0; i < r.bytes.size(); ++i) {
        uint64_t at = offset + i;
        r.bytes[i] = static_cast<uint8_t>(mix(seed ^ (at / 8)) >> (8 * (at % 8)));
    }
    return r;
}

}  // namespace sim
