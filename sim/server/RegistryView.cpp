// What one host sees: the registry tree of the driver, its devices, its own ports and the
// containers attached to it with their media, and the disks and mounted volumes on top.
#include "sim/server/Simulator.h"

#include <filesystem>
#include "sim/model/Guid.h"
#include "sim/server/HostRegistry.h"

#include <fmt/format.h>

namespace sim {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
// Both the registry entries and the disk descriptions take their content types from these
// constants, so the two views of a partition agree.
constexpr const char* kEfiPartition = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
constexpr const char* kApfsPartition = "7C3457EF-0000-11AA-AA11-00306543ECAC";
constexpr const char* kDataPartition = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
// 200 MiB, subtracted from a container's size before the rest is shared out among its volumes.
constexpr uint64_t kEfiSize = 209'715'200;
// The host's own internal disk, disk0 on every host.
constexpr const char* kHostDiskName = "Internal Host Media";
constexpr uint64_t kHostDiskSize = 512'000'000'000;

// Used for the registry entry and for DAMediaName alike, which keeps the names in both views
// equal.
std::string mediaName(const Namespace& ns)
{
    return ns.name.empty() ? "quiven Media" : "quiven " + ns.name + " Media";
}

// The one test that decides for the registry, the disks and the mounts whether a host has a
// container. Being attached is not enough: the device must be plugged in, the container online and
// not unpublished for this host, and the host needs a controller on that device.
bool visible(const Device& d, const Namespace& ns, const std::string& hostid)
{
    if (!d.plugged || !ns.attached.count(hostid) || ns.unpublished.count(hostid) || ns.state != "NSC_ONLINE")
        return false;
    for (const auto& c : d.controllers)
        if (c.hostid == hostid)
            return true;
    return false;
}
}  // namespace

// The simulator's own host counts as active from the start, any other only while it has a session
// that has said hello. Volumes are mounted by a sync for active hosts only.
bool Simulator::hostActiveLocked(const std::string& hostid) const
{
    if (hostid == options_.selfHostId)
        return true;
    for (const auto& [id, s] : sessions_)
        if (s->hello && s->hostid == hostid)
            return true;
    return false;
}

// The number is fixed at the first request for a host and an id and remembered after that. The
// registry and the disk list ask separately and must get the same name, and a container that is
// ejected and comes back keeps its own.
int Simulator::bsdNumberLocked(const std::string& hostid, const std::string& nguid)
{
    auto key = std::make_pair(hostid, nguid);
    if (auto it = bsdNumbers_.find(key); it != bsdNumbers_.end())
        return it->second;
    // A host seen for the first time gets a counter of 0, which is raised to 4: its first
    // container is disk4, the next one disk5. The name disk0 is taken by the internal disk.
    int& next = nextBsd_[hostid];
    if (next < 4)
        next = 4;
    return bsdNumbers_[key] = next++;
}

// Builds the tree as a flat list in which an entry names its parent by path, from the root down to
// the partitions. Only buildDisksLocked repeats these media paths, so a change to their form has
// to be made in both.
std::vector<ViewEntry> Simulator::buildViewLocked(const std::string& hostid)
{
    std::vector<ViewEntry> v;
    v.push_back({"root", "", "Root", {"IORegistryEntry"}, json::object()});
    if (const Host* h = world_.host(hostid))
        v.push_back(platformExpertEntry(*h, hostid == options_.selfHostId));
    // The host's own start-up disk: no container, so no "guid" anywhere above it.
    v.push_back({"host/disk0", "root", kHostDiskName, {"IOMedia", "IOService"},
                 {{"BSD Name", "disk0"}, {"Whole", true}, {"Leaf", false}, {"Content", "GUID_partition_scheme"},
                  {"Size", kHostDiskSize}, {"Removable", false}}});
    if (world_.kextLoaded) {
        v.push_back({"driver", "root", "quivenDriver", {"quivenDriver", "IOService"},
                     {{"CFBundleIdentifier", "com.quiven.kext"}, {"version", options_.kextVersion}}});
        v.push_back({"watchdog", "root", "quivenWatchdog", {"quivenWatchdog", "IOService"}, json::object()});
    }
    // Counts by index because the position of the device goes into the bus numbers of its ports.
    for (size_t di = 0; di < world_.devices.size(); ++di) {
        const Device& d = world_.devices[di];
        std::vector<const Controller*> mine;
        for (const auto& c : d.controllers) {
            if (c.hostid != hostid || !d.plugged)
                continue;
            // Without the loaded kext, or with another driver on the controller, the controller
            // appears as a platform NVMe one and does not count towards `mine`.
            if (world_.kextLoaded && c.driver == "quiven")
                mine.push_back(&c);
            else
                addPlatformNvmeController(v, d, c);
        }
        // With no port under the quiven driver there is no quivenDevice entry, and the containers
        // that would hang below it are left out as well.
        if (mine.empty())
            continue;
        std::string dk = "dev/" + d.fguid;
        json deviceProps = {{"fguid", d.fguid}, {"name", d.name}, {"platform", d.platform}, {"model", d.model}};
        // A null version means that none is published, so the property is left out and not set to
        // null.
        if (!d.publishedUserClientVersion.is_null())
            deviceProps["quivenUserClientVersion"] = d.publishedUserClientVersion;
        v.push_back({dk, "driver", "quivenDevice", {"quivenDevice", "IOService"}, std::move(deviceProps)});
        for (const Controller* c : mine) {
            // Unless a value was published, the limit is 2 to the power mdts in pages of 4096
            // bytes: an mdts of 5 gives 32 x 4096 = 131072.
            uint64_t mdtsBytes = c->publishedMdts.value_or((uint64_t{1} << d.mdts) * 4096);
            std::string parent = addPciAncestry(v, dk, d, *c);
            // The bus number is 0x10 plus 8 for each earlier device plus the port, so port 1 of
            // the second device is 19:00.0. The step of 8 keeps devices apart for ports 0 to 7.
            v.push_back({fmt::format("{}/port/{}", dk, c->cntlid), parent, "quivenPort", {"quivenPort", "IOService"},
                         {{"bdf", fmt::format("{:02x}:00.{}", 0x10 + di * 8 + c->port, 0)},
                          {"cntlid", c->cntlid}, {"mdts", mdtsBytes}, {"state", static_cast<int>(c->state)},
                          {"port", c->port}, {"quivenPortError", c->portError}}});
        }
        for (const auto& ns : d.namespaces) {
            if (!visible(d, ns, hostid))
                continue;
            std::string nk = dk + "/ns/" + ns.nguid;
            v.push_back({nk, dk, "quivenStorageDevice", {"quivenStorageDevice", "IOService"},
                         {{"guid", ns.nguid}, {"name", ns.name}, {"nsid", ns.nsid}}});
            // An ejected container keeps its storage device entry and loses only the media below
            // it.
            if (ejected_.count({hostid, ns.nguid}))
                continue;
            int n = bsdNumberLocked(hostid, ns.nguid);
            uint64_t size = ns.blocks * d.blockSize(ns);
            std::string mk = nk + "/media";
            v.push_back({mk, nk, mediaName(ns), {"IOMedia", "IOService"},
                         {{"BSD Name", fmt::format("disk{}", n)}, {"Whole", true}, {"Leaf", false},
                          {"Content", "GUID_partition_scheme"}, {"Size", size}, {"Removable", true}}});
            if (ns.volumes.empty())
                continue;
            v.push_back({mk + "/p1", mk, "EFI System Partition", {"IOMedia", "IOService"},
                         {{"BSD Name", fmt::format("disk{}s1", n)}, {"Whole", false}, {"Leaf", true},
                          {"Content", kEfiPartition}, {"Size", kEfiSize}}});
            // Partition 1 is the EFI one, so the first volume is p2 and, on disk4, disk4s2. The
            // volumes share what the EFI partition leaves in equal parts: two volumes on
            // 1209715200 bytes get 500000000 each.
            for (size_t i = 0; i < ns.volumes.size(); ++i)
                v.push_back({fmt::format("{}/p{}", mk, i + 2), mk, ns.volumes[i].name, {"IOMedia", "IOService"},
                             {{"BSD Name", fmt::format("disk{}s{}", n, i + 2)}, {"Whole", false}, {"Leaf", ns.volumes[i].leaf},
                              {"Content", ns.volumes[i].kind == "apfs" ? kApfsPartition : kDataPartition},
                              {"UUID", ns.volumes[i].uuid}, {"Size", (size - kEfiSize) / ns.volumes.size()}}});
        }
    }
    return v;
}

// The DiskArbitration side of the same containers: a name, the path of the media entry and a
// description for each disk. Numbers, sizes and paths are worked out as in buildViewLocked and
// have to stay in step with it.
std::vector<ViewDisk> Simulator::buildDisksLocked(const std::string& hostid)
{
    std::vector<ViewDisk> out;
    for (const Device& d : world_.devices) {
        for (const auto& ns : d.namespaces) {
            if (!visible(d, ns, hostid) || ejected_.count({hostid, ns.nguid}))
                continue;
            int n = bsdNumberLocked(hostid, ns.nguid);
            std::string mk = "dev/" + d.fguid + "/ns/" + ns.nguid + "/media";
            uint64_t size = ns.blocks * d.blockSize(ns);
            json common = {{"DADeviceInternal", false}, {"DADeviceVendor", "quiven"},
                           {"DADeviceModel", d.model}, {"DADeviceProtocol", "PCI-Express"}};
            // The shared keys are copied first and then extended, so that a change for one disk
            // does not reach the next.
            json whole = common;
            whole.update({{"DAMediaBSDName", fmt::format("disk{}", n)}, {"DAMediaName", mediaName(ns)},
                          {"DAMediaWhole", true}, {"DAMediaLeaf", false}, {"DAMediaContent", "GUID_partition_scheme"},
                          {"DAMediaSize", size}, {"DAMediaRemovable", true}, {"DAMediaWritable", true}});
            out.push_back({fmt::format("disk{}", n), mk, whole});
            if (ns.volumes.empty())
                continue;
            json efi = common;
            // The EFI partition has no Volume behind it, so its UUID is derived from the
            // container's id and is the same at each rebuild.
            efi.update({{"DAMediaBSDName", fmt::format("disk{}s1", n)}, {"DAMediaName", "EFI System Partition"},
                        {"DAMediaWhole", false}, {"DAMediaLeaf", true}, {"DAMediaContent", kEfiPartition},
                        {"DAMediaUUID", uuidFromSeedFor(ns.nguid)}, {"DAMediaSize", kEfiSize}});
            out.push_back({fmt::format("disk{}s1", n), mk + "/p1", efi});
            for (size_t i = 0; i < ns.volumes.size(); ++i) {
                const Volume& vol = ns.volumes[i];
                json p = common;
                p.update({{"DAMediaBSDName", fmt::format("disk{}s{}", n, i + 2)}, {"DAMediaName", vol.name},
                          {"DAMediaWhole", false}, {"DAMediaLeaf", vol.leaf},
                          {"DAMediaContent", vol.kind == "apfs" ? kApfsPartition : kDataPartition},
                          {"DAMediaUUID", vol.uuid}, {"DAVolumeName", vol.name}, {"DAVolumeKind", vol.kind},
                          {"DAVolumeMountable", vol.leaf}, {"DAMediaSize", (size - kEfiSize) / ns.volumes.size()}});
                // Mounts are found by host and volume UUID, not by BSD name. An unmounted volume
                // has no DAVolumePath.
                if (auto m = mounts_.find({hostid, vol.uuid}); m != mounts_.end())
                    p["DAVolumePath"] = m->second;
                out.push_back({fmt::format("disk{}s{}", n, i + 2), fmt::format("{}/p{}", mk, i + 2), p});
            }
        }
    }
    // Added outside the loops, so a host without any device still has its internal disk.
    out.push_back({"disk0", "host/disk0",
                   {{"DADeviceInternal", true}, {"DADeviceProtocol", "PCI-Express"}, {"DAMediaBSDName", "disk0"},
                    {"DAMediaName", kHostDiskName}, {"DAMediaWhole", true}, {"DAMediaLeaf", false},
                    {"DAMediaContent", "GUID_partition_scheme"}, {"DAMediaSize", kHostDiskSize},
                    {"DAMediaRemovable", false}, {"DAMediaWritable", true}}});
    addInstallDisksLocked(hostid, out);
    return out;
}

std::string Simulator::uuidFromSeedFor(const std::string& nguid)
{
    // The suffix makes the seed differ from the bare container id.
    return uuidFromSeed(nguid + "/efi");
}

// The content directory depends on container and volume but not on the host, so hosts that mount
// the same volume see the same files. Passing the container allows mountAtLocked to use FUSE.
std::string Simulator::mountVolumeLocked(const std::string& hostid, const Namespace& ns, const Volume& v)
{
    fs::path content = fs::path(options_.root) / "media" / ns.nguid / v.uuid;
    return mountAtLocked(hostid, content.string(), v.name, v.uuid, &ns);
}

// Makes sure the content directory exists, finds a free name under Volumes, mounts there and
// records the path for the host and volume. Returns that path, or an empty text if no name was
// free or the link could not be made; nothing is recorded then.
std::string Simulator::mountAtLocked(const std::string& hostid, const std::string& content, const std::string& name,
                                     const std::string& uuid, const Namespace* channel)
{
    fs::path volumes = fs::path(options_.root) / "Volumes";
    std::error_code ec;
    fs::create_directories(content, ec);
    fs::create_directories(volumes, ec);
    std::string base = name.empty() ? "Untitled" : name;
    // A slash would make the name a path of several parts; "A/B" becomes "A:B" and stays one
    // directory entry.
    for (char& c : base)
        if (c == '/')
            c = ':';
    for (int i = 0; i < 1000; ++i) {
        // The bare name is tried first, then "Data 1", "Data 2" and so on up to 999.
        // symlink_status looks at a link itself, so one whose target is gone still counts as
        // taken.
        fs::path p = volumes / (i ? fmt::format("{} {}", base, i) : base);
        // A name in use, or one that cannot be looked at (a stale mount of an earlier run), is taken.
        if ((fuse_ && fuse_->taken(p.string())) || fs::symlink_status(p, ec).type() != fs::file_type::not_found)
            continue;
        // FUSE is tried only for a container, with a FUSE instance at hand and on the simulator's
        // own host. If any of this does not hold, or the FUSE mount fails, a symbolic link to the
        // content takes its place.
        if (!(channel && fuse_ && hostid == options_.selfHostId && mountFuseLocked(*channel, content, p.string()))) {
            fs::create_directory_symlink(content, p, ec);
            if (ec)
                return {};
        }
        mounts_[{hostid, uuid}] = p.string();
        return p.string();
    }
    return {};
}

// Does nothing for a volume that is not mounted. The content directory is kept, so a later mount
// shows the same files.
void Simulator::unmountVolumeLocked(const std::string& hostid, const std::string& uuid)
{
    auto it = mounts_.find({hostid, uuid});
    if (it == mounts_.end())
        return;
    std::error_code ec;
    // The recorded path does not tell how it was mounted, so FUSE is asked. In the other case the
    // path is a link, and fs::remove deletes the link and not what it points to.
    if (fuse_ && fuse_->mounted(it->second))
        fuse_->unmount(it->second);
    else
        fs::remove(it->second, ec);
    mounts_.erase(it);
}

// Brings the mounts in line with the world in two passes: the first collects what every host
// should have and mounts what is missing, the second unmounts what was not collected.
void Simulator::syncMountsLocked()
{
    std::set<std::pair<std::string, std::string>> present;
    for (const Host& h : world_.hosts) {
        for (const Device& d : world_.devices) {
            for (const auto& ns : d.namespaces) {
                if (!visible(d, ns, h.hostid) || ejected_.count({h.hostid, ns.nguid}))
                    continue;
                for (const auto& vol : ns.volumes) {
                    if (!vol.leaf)
                        continue;  // it holds volumes, it has no file system of its own
                    auto key = std::make_pair(h.hostid, vol.uuid);
                    // Collected even if the volume is not mounted now. A volume the user unmounted
                    // thus still counts as present, which keeps its mark in userUnmounted_ alive.
                    present.insert(key);
                    // A volume unmounted by the user is left alone, or each sync would bring it
                    // straight back.
                    if (!mounts_.count(key) && !userUnmounted_.count(key) && hostActiveLocked(h.hostid))
                        mountVolumeLocked(h.hostid, ns, vol);
                }
            }
            syncInstallMountLocked(h.hostid, d, present);
        }
    }
    // The keys are copied out first because unmountVolumeLocked erases from mounts_, which would
    // invalidate the iterator of a loop over it.
    std::vector<std::pair<std::string, std::string>> stale;
    for (const auto& [key, path] : mounts_)
        if (!present.count(key))
            stale.push_back(key);
    for (const auto& key : stale)
        unmountVolumeLocked(key.first, key.second);
    // The user's choice lasts as long as the volume is there. Once it was ejected or detached the
    // mark goes, and the volume is mounted again when it returns.
    std::erase_if(userUnmounted_, [&](const auto& k) { return !present.count(k); });
}

}  // namespace sim
