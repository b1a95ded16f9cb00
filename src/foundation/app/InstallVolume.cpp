/*
 * Walks the mounted volumes and returns the path of the first that passes every check. The cheap
 * name test comes first, so a disk description is fetched just for volumes with a fitting name. A
 * failed step moves on to the next volume.
 */
#include "foundation/app/InstallVolume.h"

#include "platform/diskarbitration/DiskArbitration.h"
#include "platform/filemanager/MountedVolumes.h"

#include <nlohmann/json.hpp>

namespace quiven {

namespace da = platform::diskarbitration;

std::optional<std::string> findDeviceFATVolume()
{
    for (const auto& volume : platform::filemanager::mountedVolumes(true)) {
        if (volume.name != "quiven" && volume.name != "QUIVEN")
            continue;
        // A session per volume, never scheduled: the description is read at once.
        da::DASessionRef session = da::DASessionCreate(nullptr);
        if (!session)
            continue;
        da::DADiskRef disk = da::DADiskCreateFromVolumePath(nullptr, session, volume.path);
        if (!disk)
            continue;
        auto description = da::DADiskCopyDescription(disk);
        if (!description || !description->is_object())
            continue;
        auto model = description->find(da::kDADiskDescriptionDeviceModelKey);
        auto kind = description->find(da::kDADiskDescriptionVolumeKindKey);
        // Reading a JSON value as a string throws when it is another type, so both are checked
        // first.
        if (model == description->end() || !model->is_string() || kind == description->end() || !kind->is_string())
            continue;
        // The model may have other text around "quiven", but the kind must match whole.
        if (model->get<std::string>().find("quiven") != std::string::npos && kind->get<std::string>() == "msdos")
            return volume.path;
    }
    return std::nullopt;
}

}  // namespace quiven
