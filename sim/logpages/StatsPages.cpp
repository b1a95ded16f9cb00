// The device's own statistics pages, for the diagnostic capture: "kernel_stats" (uptime,
// tasks, interrupts), "cpu" (load per core), "udev_stats" (device events seen) and
// "nsstat" (the containers' states). Each follows from the device model and reads the same again
// while the model stays.
#include "sim/logpages/LogPageTable.h"

#include "driver/wire.h"

#include <map>

namespace sim {

// Apart from the ports and the version the numbers are constants, so the uptime stands still
// between reads. A device of 2 ports reports 96 + 4 * 2 = 104 tasks.
static PageJson buildKernelStats(CommandContext& ctx)
{
    const Device& d = ctx.device;
    return {{"kernel", {{"uptime_s", 86400},
                        {"tasks", 96 + 4 * d.ports},
                        {"irqs", 1048576},
                        {"ctx_switches", 8388608},
                        {"ports", d.ports},
                        {"version", d.version}}}};
}

static PageJson buildCpu(CommandContext& ctx)
{
    PageJson cores = PageJson::array();
    // The load follows from the core's index and the I/O mode: 2 to 5 percent while idle, 40 to 43
    // in any other mode.
    for (int core = 0; core < 4; ++core)
        cores.push_back({{"core", core}, {"load_pct", ctx.device.ioMode != Device::IoMode::idle ? 40 + core : 2 + core}, {"mhz", 1800}});
    return {{"cpu", {{"cores", std::move(cores)}}}};
}

static PageJson buildUdevStats(CommandContext& ctx)
{
    const Device& d = ctx.device;
    // Each SSD, fan and cooler counts as one added device: 8 SSDs and 2 fans without coolers give
    // 10.
    return {{"udev", {{"add", d.ssds + d.fans + d.coolers}, {"remove", 0}, {"change", 0}, {"ssds", d.ssds}}}};
}

static PageJson buildNsstat(CommandContext& ctx)
{
    // Counting through a sorted map makes the order of the states independent of the order of the
    // containers. A state that no container is in gets no entry; a device without containers gives
    // a count of 0 and an empty object.
    std::map<std::string, int> states;
    for (const auto& ns : ctx.device.namespaces)
        ++states[ns.state];
    PageJson byState = PageJson::object();
    for (const auto& [state, count] : states)
        byState[state] = count;
    return {{"nsstat", {{"count", ctx.device.namespaces.size()}, {"states", std::move(byState)}}}};
}

LogPageResult kernelStatsPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    // The lambda holds ctx by reference and renders the whole text; offset and length are passed
    // on as they came.
    return textPiece(ctx, DRIVER_LID_KERNEL_STATS, offset, length, [&] { return buildKernelStats(ctx).dump(); });
}

LogPageResult cpuPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return textPiece(ctx, DRIVER_LID_CPU, offset, length, [&] { return buildCpu(ctx).dump(); });
}

LogPageResult udevStatsPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return textPiece(ctx, DRIVER_LID_UDEV_STATS, offset, length, [&] { return buildUdevStats(ctx).dump(); });
}

LogPageResult nsstatPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return textPiece(ctx, DRIVER_LID_NSSTAT, offset, length, [&] { return buildNsstat(ctx).dump(); });
}

}  // namespace sim
