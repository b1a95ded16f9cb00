// The format of a new container's disk: the claim its creation took is released, after the
// format script has written the file system (nothing is written for "raw").
#include "device/DeviceClient.h"

#include "common/ProcessUtility.h"
#include "deviceapi/DriverError.h"
#include "device/FormatScript.h"
#include "device/StorageDevice.h"
#include "foundation/host/AppLog.h"
#include "platform/bundle/Bundle.h"
#include "platform/diskarbitration/DiskArbitration.h"

#include <fmt/format.h>

namespace quiven {

namespace da = platform::diskarbitration;

void DeviceClient::formatContainer(const std::string& name, const std::string& bsdName, const std::string& type,
                                   ErrorCompletion completion)
{
    queue_.assertCurrent();
    // The script hands both on to the disk tool: refused here, before anything runs, unless
    // they are what the tool takes.
    if (!isWholeDiskName(bsdName)) {
        appLog().log(fmt::format("format: {} is not a whole disk", bsdName));
        completion(LocalizedError(DriverError::formatFailed));
        return;
    }
    if (type != "raw" && !isVolumeName(name)) {
        appLog().log("format: the volume name must be 1 to 255 bytes without \"/\"");
        completion(LocalizedError(DriverError::formatFailed));
        return;
    }
    auto session = da::DASessionCreate(nullptr);
    if (!session) {
        appLog().log("failed to get DA session");
        completion(LocalizedError(DriverError::formatFailed));
        return;
    }
    auto disk = da::DADiskCreateFromBSDName(nullptr, session, bsdName.c_str());
    if (!disk) {
        appLog().log("failed to get disk to unclaim");
        completion(LocalizedError(DriverError::formatFailed));
        return;
    }
    if (type == "raw") {
        da::DADiskUnclaim(disk);
        completion(std::nullopt);
        return;
    }
    auto icon = platform::bundle::pathForResource(deviceIconName, "icns");
    if (!icon) {
        appLog().log("failed to find volume icon");
        completion(LocalizedError(DriverError::formatFailed));
        return;
    }
    auto script = platform::bundle::pathForResource("format", "sh");
    if (!script) {
        appLog().log("failed to find format script");
        completion(LocalizedError(DriverError::formatFailed));
        return;
    }
    ProcessUtility::shared().runCommand(
        *script, {*icon, type, name, bsdName}, formatScriptTimeLimit(), true,
        [session, disk, completion](ProcessResult result) {
            da::DADiskUnclaim(disk);
            if (!result) {
                appLog().log(fmt::format("format script failed: {}", result.error().localizedDescription()));
                completion(LocalizedError(DriverError::formatFailed));
                return;
            }
            completion(std::nullopt);
        });
}

}  // namespace quiven
