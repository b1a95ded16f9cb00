// What changed, as the driver client tells its change callbacks.
#pragma once

namespace quiven {

enum class DriverChange {
    onDemond,
    refresh,
    portAdded,
    portRemoved,
    storageAdded,
    storageRemoved,
    deviceAdded,
    deviceRemoved,
    mediaAdded,
    volumeAdded,
    volumeRemoved,
    volumeChanged,
};

}  // namespace quiven
