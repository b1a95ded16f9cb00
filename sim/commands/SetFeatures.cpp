// SET FEATURES: the device's vendor settings (namespace id 0) and the container settings (the
// container's namespace id). Feature id in CDW10 bits 0-7, save flag in bit 31, the value in
// CDW11; texts and records come as one page of data. Each value shows in the next read of the
// page that reports it (nsinfo, hwconf) or in the stand-in's state.
#include "sim/commands/AdminTable.h"
#include "sim/commands/RequestDocument.h"

#include "driver/wire.h"

#include <algorithm>

namespace sim {

namespace {

struct Feature {
    uint8_t fid;
    bool container;  // addressed to a container's namespace
    bool saveable;
    CommandResult (*apply)(CommandContext& ctx, Namespace* ns);
};

// A flag value: 1 on, 0 off; anything else is refused.
bool flagOf(const CommandContext& ctx, bool& out)
{
    if (ctx.sqe.cdw11 > 1)
        return false;
    out = ctx.sqe.cdw11 == 1;
    return true;
}

// The NUL-terminated text of the data page; false without a terminator.
bool textOf(const CommandContext& ctx, std::string& out)
{
    if (std::find(ctx.in.begin(), ctx.in.end(), uint8_t{0}) == ctx.in.end())
        return false;
    out = requestText(ctx.in);
    return true;
}

template <bool DeviceSettings::*Field>
CommandResult deviceFlag(CommandContext& ctx, Namespace*)
{
    if (!flagOf(ctx, ctx.device.settings.*Field))
        return {nvme::kInvalidField, 0};
    return {};
}

template <bool ContainerSettings::*Field>
CommandResult containerFlag(CommandContext& ctx, Namespace* ns)
{
    if (!flagOf(ctx, ns->settings.*Field))
        return {nvme::kInvalidField, 0};
    return {};
}

CommandResult c1Text(CommandContext& ctx, Namespace*)
{
    return textOf(ctx, ctx.device.settings.c1Text) ? CommandResult{} : CommandResult{nvme::kInvalidField, 0};
}

CommandResult deviceName(CommandContext& ctx, Namespace*)
{
    return textOf(ctx, ctx.device.name) ? CommandResult{} : CommandResult{nvme::kInvalidField, 0};
}

// Milliseconds since 1970 as a 48-bit little-endian value.
CommandResult firstPowerOn(CommandContext& ctx, Namespace*)
{
    if (ctx.in.size() < DRIVER_TIME_BYTES)
        return {nvme::kInvalidField, 0};
    int64_t ms = 0;
    for (size_t i = 0; i < DRIVER_TIME_BYTES; ++i)
        ms |= int64_t{ctx.in[i]} << (8 * i);
    ctx.device.settings.firstPowerOnMs = ms;
    return {};
}

CommandResult mode(CommandContext& ctx, Namespace*)
{
    ctx.device.settings.mode = ctx.sqe.cdw11;
    return {};
}

CommandResult containerName(CommandContext& ctx, Namespace* ns)
{
    return textOf(ctx, ns->name) ? CommandResult{} : CommandResult{nvme::kInvalidField, 0};
}

CommandResult containerPath(CommandContext& ctx, Namespace* ns)
{
    return textOf(ctx, ns->settings.path) ? CommandResult{} : CommandResult{nvme::kInvalidField, 0};
}

CommandResult containerStat(CommandContext& ctx, Namespace* ns)
{
    if (ctx.in.size() < DRIVER_CONTAINER_STAT_SIZE)
        return {nvme::kInvalidField, 0};
    ns->settings.stat.assign(ctx.in.begin(), ctx.in.begin() + DRIVER_CONTAINER_STAT_SIZE);
    return {};
}

// On the portable model: the battery option, whose 1 also makes an unpaired tracker
// discoverable for kDiscoverableMs of the job clock and whose 0 ends that; the desktop model
// has no battery and refuses it.
CommandResult battery(CommandContext& ctx, Namespace*)
{
    Device& d = ctx.device;
    if (d.platform != "quiven-tessuk")
        return {nvme::kInvalidField, 0};
    if (!flagOf(ctx, d.settings.battery))
        return {nvme::kInvalidField, 0};
    if (!d.settings.battery)
        d.ble.discoverableUntil.reset();
    else if (!d.ble.pair)
        d.ble.discoverableUntil = d.jobs.now() + DeviceTracker::kDiscoverableMs;
    return {};
}

constexpr Feature kFeatures[] = {
    {DRIVER_FID_WRITE_PROTECTION, true, true, containerFlag<&ContainerSettings::writeProtected>},
    {DRIVER_FID_C1, false, false, c1Text},
    {DRIVER_FID_DEVICE_NAME, false, true, deviceName},
    {DRIVER_FID_FIRST_POWER_ON, false, true, firstPowerOn},
    {DRIVER_FID_CONTAINER_NAME, true, true, containerName},
    {DRIVER_FID_WEAK_BINDING, true, true, containerFlag<&ContainerSettings::weakBinding>},
    {DRIVER_FID_LOST, false, true, deviceFlag<&DeviceSettings::lost>},
    {DRIVER_FID_MUTE, false, true, deviceFlag<&DeviceSettings::mute>},
    {DRIVER_FID_BATTERY, false, true, battery},
    {DRIVER_FID_ACTIVITY, false, true, deviceFlag<&DeviceSettings::activity>},
    {DRIVER_FID_MODE, false, true, mode},
    {DRIVER_FID_CONTAINER_STAT, true, false, containerStat},
    {DRIVER_FID_CONTAINER_PATH, true, false, containerPath},
    {DRIVER_FID_SIDELIGHT, false, true, deviceFlag<&DeviceSettings::sidelight>},
};

}  // namespace

CommandResult setFeatures(CommandContext& ctx)
{
    uint8_t fid = ctx.sqe.cdw10 & DRIVER_FEATURE_ID_MASK;
    const Feature* f = nullptr;
    for (const auto& candidate : kFeatures)
        if (candidate.fid == fid)
            f = &candidate;
    if (!f)
        return {nvme::kInvalidField, 0};
    if ((ctx.sqe.cdw10 & DRIVER_FEATURE_SAVE) && !f->saveable)
        return {nvme::kFeatureNotSaveable, 0};
    Namespace* ns = nullptr;
    if (f->container) {
        ns = ctx.device.ns(ctx.sqe.nsid);
        if (!ns)
            return {nvme::kInvalidNamespace, 0};
    } else if (ctx.sqe.nsid != 0) {
        return {nvme::kInvalidNamespace, 0};
    }
    CommandResult r = f->apply(ctx, ns);
    ctx.changed = r.status == nvme::kSuccess;
    // A new device or container name is announced to every controller, with the page that
    // shows it.
    if (ctx.changed && (fid == DRIVER_FID_DEVICE_NAME || fid == DRIVER_FID_CONTAINER_NAME))
        ctx.device.jobs.post(std::nullopt, DRIVER_AER_NAME,
                             fid == DRIVER_FID_DEVICE_NAME ? DRIVER_LID_HWCONF : DRIVER_LID_NSINFO);
    return r;
}

}  // namespace sim
