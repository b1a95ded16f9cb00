// FUSE volumes: a volume of this host mounted with the device's channel file, whose admin
// commands run through the same admin table as the driver's, on this host's first controller
// of the device.
#include "sim/server/Simulator.h"

#include "platform/oslog/OSLog.h"
#include "sim/commands/AdminTable.h"

#include <algorithm>
#include <cstring>

namespace sim {

bool Simulator::mountFuseLocked(const Namespace& ns, const std::string& folder, const std::string& mountPoint)
{
    std::string fguid;
    for (const Device& d : world_.devices)
        for (const Namespace& n : d.namespaces)
            if (n.nguid == ns.nguid)
                fguid = d.fguid;
    // The handler keeps the fguid by value rather than a Device pointer, so each command looks the
    // device up again under the lock and sees whether it is still there and plugged.
    auto mounted = fuse_->mount(folder, mountPoint, [this, fguid](const drel_sqe& sqe, std::span<uint8_t> data) {
        return volumeAdmin(fguid, sqe, data);
    });
    if (!mounted) {
        platform::oslog::Log("com.quiven.sim", "driver", "quiven-sim")
            .error("cannot mount " + mountPoint + " through FUSE, linking it instead: " + mounted.error());
        return false;
    }
    return true;
}

drel::AdminReply Simulator::volumeAdmin(const std::string& fguid, const drel_sqe& in, std::span<uint8_t> data)
{
    std::lock_guard l(m_);
    Device* dev = world_.device(fguid);
    Controller* ctl = nullptr;
    // Of this host's controllers the lowest cntlid wins, whatever their order in the list: with 3
    // and 1 the result is 1. An unknown or unplugged device leaves ctl null.
    if (dev && dev->plugged)
        for (Controller& c : dev->controllers)
            if (c.hostid == options_.selfHostId && (!ctl || c.cntlid < ctl->cntlid))
                ctl = &c;
    if (!ctl)
        return {0, nvme::kInternalError};
    nvme_sqe sqe;
    static_assert(sizeof(sqe) == sizeof(in));
    std::memcpy(&sqe, &in, sizeof(sqe));
    // Bit 0 of an NVMe opcode marks data going to the device: 0x09 (Set Features) passes data as
    // input with no room for output, while 0x06 (Identify) passes no input and data.size() as the
    // output length.
    bool toDevice = sqe.opcode & 1;
    CommandContext ctx{world_, *dev, *ctl, sqe, toDevice ? std::span<const uint8_t>(data) : std::span<const uint8_t>(),
                       toDevice ? 0 : data.size(), {}, &pages_};
    CommandResult r = runAdmin(ctx);
    // The smaller size bounds the copy; a reply shorter than the buffer leaves the buffer's tail
    // as it was.
    if (!toDevice)
        std::memcpy(data.data(), ctx.out.data(), std::min(ctx.out.size(), data.size()));
    // Saving and refreshing happen while m_ is still held.
    if (ctx.changed) {
        saveLocked();
        refreshLocked();
    }
    return {r.cdw0, r.status};
}

}  // namespace sim
