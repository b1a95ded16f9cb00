// What the format of a new container's disk checks and allows before its script runs.
#pragma once

#include <chrono>
#include <string>

namespace quiven {

// The time the format script may take: $QUIVEN_FORMAT_TIME_LIMIT seconds (a positive number),
// else 300 s. The script is terminated when it runs longer.
std::chrono::milliseconds formatScriptTimeLimit();
// A whole disk's BSD name: "disk" followed by digits.
bool isWholeDiskName(const std::string& bsdName);
// A name the disk tool gives a volume: 1 to 255 bytes, no "/".
bool isVolumeName(const std::string& name);

}  // namespace quiven
