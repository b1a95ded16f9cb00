/*
 * Lists the folders under the system root's "Volumes" and swaps each folder's name for the volume
 * name found in its disk description. The folder scan decides which volumes are listed;
 * DiskArbitration only refines names, so without a session or a description the folder names
 * stand.
 */
#include "platform/filemanager/MountedVolumes.h"

#include "platform/diskarbitration/DiskArbitration.h"
#include "platform/filemanager/SystemFolders.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace platform::filemanager {

namespace fs = std::filesystem;
namespace da = platform::diskarbitration;

std::vector<MountedVolume> mountedVolumes(bool skipHidden)
{
    std::vector<MountedVolume> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(systemRoot()) / "Volumes", ec)) {
        std::string name = e.path().filename().string();
        // Tests the mount point's name, not the volume name looked up later.
        if (skipHidden && name.front() == '.')
            continue;
        if (!fs::is_directory(e.path(), ec))
            continue;
        out.push_back({e.path().string(), name});
    }
    // Sorted before the names are replaced; all paths share one parent, so this orders them by
    // mount point.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    if (out.empty())
        return out;
    // A session of its own, never scheduled: the disks are known as soon as it exists.
    if (da::DASessionRef session = da::DASessionCreate(nullptr)) {
        for (auto& v : out) {
            auto desc = da::DADiskCopyDescription(da::DADiskCreateFromVolumePath(nullptr, session, v.path));
            if (!desc)
                continue;
            auto it = desc->find(da::kDADiskDescriptionVolumeNameKey);
            if (it != desc->end() && it->is_string())
                v.name = it->get<std::string>();
        }
    }
    return out;
}

}  // namespace platform::filemanager
