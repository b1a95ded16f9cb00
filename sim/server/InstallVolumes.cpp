// The install volume: a small FAT disk that a device presents to every host it is connected to,
// whether the storage driver runs there or not, mounted like any other volume of the host.
#include "sim/server/Simulator.h"

#include <filesystem>
#include <fmt/format.h>

namespace sim {

namespace {

constexpr uint64_t kInstallDiskBytes = 67'108'864;
// The partition begins 1 MiB into a disk of 64 MiB, so addInstallDisksLocked reports 67108864 -
// 1048576 = 66060288 bytes for it.
constexpr uint64_t kInstallPartitionStart = 1'048'576;

// Callers dereference installVolume only after this returned true. One controller of the host is
// enough, and its driver is not looked at.
bool presentsInstallVolume(const Device& d, const std::string& hostid)
{
    if (!d.plugged || !d.installVolume)
        return false;
    for (const auto& c : d.controllers)
        if (c.hostid == hostid)
            return true;
    return false;
}

// Kinds other than these two get the value that RegistryView.cpp uses for its data partitions.
std::string installPartitionContent(const std::string& kind)
{
    if (kind == "msdos")
        return "DOS_FAT_32";
    if (kind == "apfs")
        return "7C3457EF-0000-11AA-AA11-00306543ECAC";
    return "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
}

}  // namespace

// Appends two disks for each device that qualifies, the whole disk and its single partition, after
// whatever the caller has put into the list.
void Simulator::addInstallDisksLocked(const std::string& hostid, std::vector<ViewDisk>& out)
{
    for (const Device& d : world_.devices) {
        if (!presentsInstallVolume(d, hostid))
            continue;
        const InstallVolume& iv = *d.installVolume;
        // The prefix keeps this key apart from the container ids that use the same number table.
        // The number is remembered, so the disk keeps its name from one rebuild to the next.
        int n = bsdNumberLocked(hostid, "install/" + d.fguid);
        nlohmann::json common = {{"DADeviceInternal", false}, {"DADeviceVendor", "quiven"},
                                 {"DADeviceModel", iv.model}, {"DADeviceProtocol", "PCI-Express"},
                                 {"DAMediaRemovable", true}, {"DAMediaWritable", false}};
        nlohmann::json whole = common;
        whole.update({{"DAMediaBSDName", fmt::format("disk{}", n)}, {"DAMediaName", "quiven Install Media"},
                      {"DAMediaWhole", true}, {"DAMediaLeaf", false}, {"DAMediaContent", "FDisk_partition_scheme"},
                      {"DAMediaSize", kInstallDiskBytes}});
        // For the disks of containers the second field is the path of their media entry in the
        // registry view; an install disk passes none.
        out.push_back({fmt::format("disk{}", n), "", whole});
        nlohmann::json part = common;
        part.update({{"DAMediaBSDName", fmt::format("disk{}s1", n)}, {"DAMediaName", iv.name},
                     {"DAMediaWhole", false}, {"DAMediaLeaf", true}, {"DAMediaContent", installPartitionContent(iv.kind)},
                     {"DAMediaUUID", iv.uuid}, {"DAVolumeName", iv.name}, {"DAVolumeKind", iv.kind},
                     {"DAVolumeMountable", true}, {"DAMediaSize", kInstallDiskBytes - kInstallPartitionStart}});
        // The path is present only while the volume is mounted, which is how a reader of the
        // description tells the two states apart.
        if (auto m = mounts_.find({hostid, iv.uuid}); m != mounts_.end())
            part["DAVolumePath"] = m->second;
        out.push_back({fmt::format("disk{}s1", n), "", part});
    }
}

// One step of syncMountsLocked, which afterwards unmounts whatever is not in `present`.
void Simulator::syncInstallMountLocked(const std::string& hostid, const Device& d,
                                       std::set<std::pair<std::string, std::string>>& present)
{
    if (!presentsInstallVolume(d, hostid))
        return;
    const InstallVolume& iv = *d.installVolume;
    auto key = std::make_pair(hostid, iv.uuid);
    // Entered before the early return below: a volume that is already mounted must be counted too,
    // or the caller would take its mount for a stale one.
    present.insert(key);
    if (mounts_.count(key) || !hostActiveLocked(hostid))
        return;
    auto content = std::filesystem::path(options_.root) / "media" / "install" / d.fguid / iv.uuid;
    // The null container makes mountAtLocked skip FUSE, so this volume is mounted as a symbolic
    // link on every host.
    mountAtLocked(hostid, content.string(), iv.name, iv.uuid, nullptr);
}

}  // namespace sim
