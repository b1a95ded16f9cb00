/*
 * Holds what is known of one volume and sets its icon by running a bundled script, which is handed
 * the icon's path and the volume's name.
 */
#include "device/StorageVolume.h"

#include "common/ProcessUtility.h"
#include "device/StorageDevice.h"
#include "foundation/host/AppLog.h"
#include "platform/bundle/Bundle.h"

#include <fmt/format.h>

namespace quiven {

// Stores volMedia as it comes, without retaining it: the caller's reference becomes the volume's.
StorageVolume::StorageVolume(std::string mediaUUID_, std::optional<std::string> volName_,
                             std::optional<std::string> volKind_, std::optional<std::string> volPath_,
                             platform::iokit::io_object_t volMedia_)
    : mediaUUID(std::move(mediaUUID_)),
      volName(std::move(volName_)),
      volKind(std::move(volKind_)),
      volPath(std::move(volPath_)),
      volMedia(volMedia_)
{
}

// Without the icon, the script or a name it logs and gives up. The script's callback captures
// nothing, so it doesn't depend on the volume still existing when the result arrives.
void StorageVolume::setIcon()
{
    auto icon = platform::bundle::pathForResource(deviceIconName, "icns");
    if (!icon) {
        appLog().log("setIcon: failed to find volume icon");
        return;
    }
    auto script = platform::bundle::pathForResource("icon", "sh");
    if (!script) {
        appLog().log("setIcon: failed to find icon script");
        return;
    }
    if (!volName) {
        appLog().log("setIcon: no volName");
        return;
    }
    ProcessUtility::shared().runCommand(*script, {*icon, *volName}, std::nullopt, true, [](ProcessResult result) {
        if (!result)
            appLog().log(fmt::format("setIcon: script failed: {}", result.error().localizedDescription()));
    });
}

}  // namespace quiven
