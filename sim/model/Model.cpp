#include "sim/model/Model.h"

#include <cstdio>

namespace sim {

const char* portStateName(PortState s)
{
    switch (s) {
    case PortState::PS_ENUM: return "PS_ENUM";
    case PortState::PS_OPEN: return "PS_OPEN";
    case PortState::PS_LINK: return "PS_LINK";
    case PortState::PS_QRUN: return "PS_QRUN";
    default: return "INVALID";
    }
}

std::optional<PortState> portStateFromName(const std::string& name)
{
    for (auto s : {PortState::INVALID, PortState::PS_ENUM, PortState::PS_OPEN, PortState::PS_LINK, PortState::PS_QRUN})
        if (name == portStateName(s))
            return s;
    return std::nullopt;
}

uint32_t Device::vendorVersion() const
{
    unsigned major = 0, minor = 0, micro = 0;
    if (std::sscanf(fr.c_str(), "%u.%u.%u", &major, &minor, &micro) != 3)
        return 0;
    return (major & 0xFFFFu) << 16 | (minor & 0xFFu) << 8 | (micro & 0xFFu);
}

Controller* Device::controller(uint16_t cntlid)
{
    for (auto& c : controllers)
        if (c.cntlid == cntlid)
            return &c;
    return nullptr;
}

Namespace* Device::ns(uint32_t nsid)
{
    for (auto& n : namespaces)
        if (n.nsid == nsid)
            return &n;
    return nullptr;
}

void Device::powerCycle()
{
    for (const auto& [projid, project] : security.projects)
        lockedProjects.insert(projid);
    for (auto& n : namespaces) {
        n.unlocked.clear();
        // A protected container stays attached where it was, but no host may read it before
        // it has authenticated again: its disk is gone until that host imports it.
        if (n.pwd >= 1 && n.pwd <= 3)
            n.unpublished.insert(n.attached.begin(), n.attached.end());
    }
}

Device::Space Device::space() const
{
    Space s;
    s.size = capacity;
    s.parity = ssds > 1 ? capacity / uint64_t(ssds) : 0;
    for (const auto& n : namespaces)
        s.used += n.blocks * blockSize(n);
    s.free = s.size > s.parity + s.used ? s.size - s.parity - s.used : 0;
    return s;
}

uint64_t Device::blockSize(const Namespace& n) const
{
    // A format whose blocks do not fit 64 bits holds nothing.
    if (n.flbas < lbaFormats.size())
        return lbaFormats[n.flbas].lbads < 64 ? uint64_t{1} << lbaFormats[n.flbas].lbads : 0;
    return 4096;
}

}  // namespace sim
