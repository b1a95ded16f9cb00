// The install volume: the small FAT volume one of the maker's devices presents, which carries
// the storage driver's installer.
#pragma once

#include <optional>
#include <string>

namespace quiven {

// The first mounted volume named "quiven" or "QUIVEN" whose disk is a "msdos" volume of a device
// model containing "quiven"; none when there is no such volume. Works synchronously on the
// calling thread; every failure only skips a volume.
std::optional<std::string> findDeviceFATVolume();

}  // namespace quiven
