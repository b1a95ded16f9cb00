// What a device is asked to make a new container of, from the form or the set-up that chose it
// down to the driver library's command: its size, layout, protection, name, file system and
// project. Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quiven {

struct NewContainer {
    // Bytes; the device rounds them up to whole blocks.
    uint64_t capacity = 0;
    // The layout factor, which is also the index of the container's LBA format on the device.
    uint8_t flbas = 255;
    // Bytes per block of that format, a power of two.
    uint64_t blksize = 0;
    std::optional<std::string> pwd;
    // The protection, as StoragePasswordState numbers it (0 none, 1 own password, 2 the device's, 3 passkey).
    int32_t state = 0;
    std::string name;
    // The file system ("apfsi", "apfsx", "exfat", "raw").
    std::string type;
    // The project of a passkey container.
    std::optional<std::string> projid;

    // Whether the password that opens it is the device's: inherited, or a passkey container's.
    bool opensWithDevicePassword() const { return state == 2 || state == 3; }

    bool operator==(const NewContainer&) const = default;
};

}  // namespace quiven
