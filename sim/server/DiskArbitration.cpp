// The DiskArbitration operations of a client: claims, mounts, unmounts, ejects and renames of
// the disks it sees.
#include "sim/server/Simulator.h"

#include "sim/server/ControlReply.h"

#include <fmt/format.h>

namespace sim {

using nlohmann::json;
using control::error;
using control::number;

namespace {

// DiskArbitration statuses.
constexpr uint32_t kDAReturnBusy = 0xF8DA0002;
constexpr uint32_t kDAReturnBadArgument = 0xF8DA0003;
constexpr uint32_t kDAReturnExclusiveAccess = 0xF8DA0004;
constexpr uint32_t kDAReturnNotFound = 0xF8DA0006;
constexpr uint32_t kDAReturnNotMounted = 0xF8DA0007;
constexpr uint32_t kDAReturnUnsupported = 0xF8DA000C;
constexpr uint64_t kDAUnmountWhole = 0x00000001;
constexpr uint64_t kDAUnmountForce = 0x00080000;

struct DiskRef {
    Device* device = nullptr;
    Namespace* ns = nullptr;
    // The slice number minus one: "s1" is part 0 and "s2" is part 1, the first volume.
    int part = -1;  // -1 whole disk, 0 EFI, 1.. volumes
};

}  // namespace

// Runs one operation for the host behind the session. The checks come in a fixed order: the disk
// must be visible, then injected refusals, options, the lookup of the container and finally
// claims. Results are DiskArbitration codes in "status"; error() is used only for a missing host
// or an unknown operation.
json Simulator::daControlLocked(const std::string& op, const json& req, Session* from)
{
    if (!from || !from->hello)
        return error("EINVAL", "DiskArbitration needs a host");
    std::string bsd = req.value("bsd", "");
    auto status = [](uint32_t st) { return json{{"status", st}}; };
    // A client can act only on disks its own session was shown, whatever else exists in the world.
    if (!from->disks.count(bsd))
        return status(kDAReturnNotFound);
    // An armed refusal answers before anything else is looked at, and changes nothing.
    if (op != "da.unclaim")
        if (auto refusal = injections_.takeDiskRefusal(op.substr(3), bsd))
            return {{"status", refusal->daStatus}, {"dissenter", true}};
    // Each operation takes only the options DiskArbitration defines for it: force and whole for
    // an unmount, none for the others.
    const uint64_t options = number(req, "options").value_or(0);
    // Any bit outside the allowed mask is refused. For an unmount the mask is 0x00080001; for the
    // other operations it is 0, so force on a mount gives kDAReturnBadArgument.
    if (options & ~(op == "da.unmount" ? kDAUnmountForce | kDAUnmountWhole : 0))
        return status(kDAReturnBadArgument);
    DiskRef ref;
    for (auto& d : world_.devices)
        for (auto& ns : d.namespaces) {
            // Disk numbers belong to a pair of host and container, so the same bsd name can mean
            // different containers on different hosts.
            auto it = bsdNumbers_.find({from->hostid, ns.nguid});
            if (it == bsdNumbers_.end())
                continue;
            std::string whole = fmt::format("disk{}", it->second);
            if (bsd == whole) {
                ref = {&d, &ns, -1};
            } else if (bsd.rfind(whole + "s", 0) == 0) {
                // For "disk4s2" the digits start after "disk4s", giving 2 and so part 1. Requiring
                // the "s" keeps "disk1" from matching "disk12".
                int p = std::atoi(bsd.c_str() + whole.size() + 1);
                ref = {&d, &ns, p - 1};
            }
        }
    if (!ref.ns)
        return status(kDAReturnNotFound);
    // The search starts at 4 to step over the "s" inside "disk": "disk4s2" gives "disk4". A whole
    // disk's name has no later "s" and is kept as it is.
    std::string whole = bsd.substr(0, bsd.find('s', 4));
    // A claim belongs to one DiskArbitration session of one client.
    uint64_t claimant = from->id << 32 | (req.value("claimant", uint64_t{0}) & 0xFFFFFFFF);
    // The claimant has the client's id in its upper 32 bits and the DiskArbitration session in the
    // lower 32, so a second session of the same client also counts as another. Claiming again as
    // the holder succeeds.
    auto claimedByOther = [&](const std::string& name) {
        auto it = claims_.find({from->hostid, name});
        return it != claims_.end() && it->second != claimant;
    };
    if (op == "da.claim") {
        if (claimedByOther(bsd))
            return status(kDAReturnExclusiveAccess);
        claims_[{from->hostid, bsd}] = claimant;
        return status(0);
    }
    if (op == "da.unclaim") {
        // Any session of the process that holds the claim may end it (as a format ends the
        // claim its container's creation took); a new volume waiting for it then appears.
        auto it = claims_.find({from->hostid, bsd});
        // Comparing only the upper half ignores which session of the client took the claim.
        // Releasing a claim that is absent or held by someone else still answers 0 but changes
        // nothing.
        if (it != claims_.end() && it->second >> 32 == from->id) {
            claims_.erase(it);
            if (!formatted_.empty())
                refreshLocked();
        }
        return status(0);
    }
    // A claim on the whole disk blocks work on its slices too. Claim and unclaim have already
    // returned above, so this covers mount, unmount, eject and rename.
    if (claimedByOther(bsd) || claimedByOther(whole))
        return status(kDAReturnExclusiveAccess);
    // Parts count volumes from 1 and the vector from 0. The whole disk (-1), the EFI part (0) and
    // numbers past the end give null.
    auto volumeOf = [&](int part) -> Volume* {
        return part >= 1 && part <= static_cast<int>(ref.ns->volumes.size()) ? &ref.ns->volumes[part - 1] : nullptr;
    };
    if (op == "da.mount") {
        Volume* v = volumeOf(ref.part);
        if (!v || !v->leaf)
            return status(kDAReturnUnsupported);
        if (mounts_.count({from->hostid, v->uuid}))
            return status(kDAReturnBusy);
        // An explicit mount withdraws the note that the user had unmounted this volume, which
        // da.unmount leaves.
        userUnmounted_.erase({from->hostid, v->uuid});
        // An empty result means the mount did not happen.
        if (mountVolumeLocked(from->hostid, *ref.ns, *v).empty())
            return status(kDAReturnBusy);
        refreshLocked();
        return status(0);
    }
    if (op == "da.unmount") {
        std::vector<Volume*> targets;
        if (ref.part == -1)
            for (auto& v : ref.ns->volumes)
                targets.push_back(&v);
        else if (Volume* v = volumeOf(ref.part))
            targets.push_back(v);
        // Open files keep every volume of the request mounted unless it is forced.
        if (!(options & kDAUnmountForce))
            for (Volume* v : targets)
                if (v->busy && mounts_.count({from->hostid, v->uuid}))
                    return status(kDAReturnBusy);
        // Volumes that are not mounted are passed over, so unmounting a whole disk succeeds if at
        // least one was mounted.
        bool any = false;
        for (Volume* v : targets) {
            if (!mounts_.count({from->hostid, v->uuid}))
                continue;
            unmountVolumeLocked(from->hostid, v->uuid);
            userUnmounted_.insert({from->hostid, v->uuid});
            any = true;
        }
        if (!any)
            return status(kDAReturnNotMounted);
        refreshLocked();
        return status(0);
    }
    if (op == "da.eject") {
        if (ref.part != -1)
            return status(kDAReturnUnsupported);
        // Eject does not unmount anything itself; every volume must already be unmounted on this
        // host.
        for (const auto& v : ref.ns->volumes)
            if (mounts_.count({from->hostid, v.uuid}))
                return status(kDAReturnBusy);
        // The eject holds for this host only, and lasts until the device is plugged, unplugged or
        // power cycled, which erases the entry.
        ejected_.insert({from->hostid, ref.ns->nguid});
        std::erase_if(claims_, [&](const auto& c) { return c.first.first == from->hostid && c.first.second.rfind(whole, 0) == 0; });
        refreshLocked();
        return status(0);
    }
    if (op == "da.rename") {
        Volume* v = volumeOf(ref.part);
        std::string name = req.value("name", "");
        if (!v)
            return status(kDAReturnUnsupported);
        // The limit of 255 counts bytes, not characters, so a name with accents reaches it sooner.
        if (name.empty() || name.find('/') != std::string::npos || name.size() > 255)
            return status(kDAReturnBadArgument);
        v->name = name;
        // The volume is mounted again after its name has changed, so that the new mount is made
        // from the renamed volume.
        if (mounts_.count({from->hostid, v->uuid})) {
            unmountVolumeLocked(from->hostid, v->uuid);
            mountVolumeLocked(from->hostid, *ref.ns, *v);
        }
        saveLocked();
        refreshLocked();
        return status(0);
    }
    return error("EINVAL", "unknown DiskArbitration operation: " + op);
}

}  // namespace sim
