// Feeds arbitrary bytes to the Thunderbolt report decoder, as a system profiler's output: a
// report that decodes must give its cabling faults, each a visible medium host fault without
// data, never more than one topology fault plus three per bus.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "faults/thunderbolt/ThunderboltData.h"

using namespace quiven;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto topology = json::decode<ThunderboltData>(text);
    if (!topology)
        return 0;
    auto faults = thunderboltFaults(*topology);
    if (!faults)
        return 0;
    if (faults->empty() || faults->size() > 1 + 3 * topology->spThunderboltDataType.size())
        std::abort();
    for (const auto& f : *faults)
        if (f.visible != true || f.prio != FaultPriority::medium || f.data || !f.event)
            std::abort();
    return 0;
}
