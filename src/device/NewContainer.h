// What a device is asked to make a new container of, from the form or the set-up that chose it
// down to the driver library's command: its size, layout, protection, name, file system and
// project. Plain values; any thread.
#pragma once

#include "deviceapi/StoragePasswordState.h"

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
    // The protection; it becomes its number only in the driver command.
    StoragePasswordState state = StoragePasswordState::none;
    std::string name;
    // The file system ("apfsi", "apfsx", "exfat", "raw").
    std::string type;
    // The project of a passkey container.
    std::optional<std::string> projid;

    // Whether the password that opens it is the device's: inherited, or a passkey container's.
    bool opensWithDevicePassword() const
    {
        return state == StoragePasswordState::inherited || state == StoragePasswordState::passkey;
    }

    bool operator==(const NewContainer&) const = default;
};

}  // namespace quiven
