// The installed storage driver's bundle on disk: its Info.plist under the sim root at the path
// the applications read ("Library/Extensions/quiven.kext/Contents/Info.plist").
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace sim {

// Writes the Info.plist for the scenario's "kext.bundle": an object of text keys (written as an
// XML property list), a text (written as it stands, to stand for a damaged file), false (no file)
// or null (the running driver's version under all three version keys). Returns false when the
// file cannot be written.
bool writeKextBundle(const std::string& root, const nlohmann::json& bundle, const std::string& runningVersion);

}  // namespace sim
