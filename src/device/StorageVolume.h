// One volume of a container as DiskArbitration reports it: its name, kind, mount point and
// capacities, and the IOMedia object it owns one reference on. Shared between its storage
// device and the job that sets its icon.
#pragma once

#include "platform/iokit/IOKit.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quiven {

class StorageVolume {
public:
    // Takes over a reference on volMedia that the caller has already taken.
    StorageVolume(std::string mediaUUID, std::optional<std::string> volName, std::optional<std::string> volKind,
                  std::optional<std::string> volPath, platform::iokit::io_object_t volMedia);

    // Gives the mounted volume the device's icon.
    void setIcon();

    std::string mediaUUID;               // canonical upper-case text; its key among the volumes
    std::optional<std::string> volName;
    std::optional<std::string> volKind;  // file-system type as DiskArbitration names it
    std::optional<std::string> volPath;  // mount point; absent while not mounted
    int64_t volFree = 0;                 // bytes available, 0 until the first refresh
    int64_t volSize = 0;                 // bytes in all, 0 until the first refresh
    platform::iokit::io_object_t volMedia = 0;  // 0: none
};

}  // namespace quiven
