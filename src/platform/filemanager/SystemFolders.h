// Where this platform keeps the folders macOS has at fixed places: the system root below which
// "/Library/..." and "/Volumes" lie (the stand-in driver's root, so that the driver's files, the
// volumes it mounts and the reports it writes are found where the programs look), and the
// user's Application Support folder.
#pragma once

#include <expected>
#include <string>

namespace platform::filemanager {

// $QUIVEN_SIM_ROOT, else $XDG_STATE_HOME/quiven/sim, else ~/.local/state/quiven/sim.
std::string systemRoot();

// The user's Application Support folder, not created: $QUIVEN_APP_SUPPORT_DIR, else
// $XDG_DATA_HOME, else ~/.local/share. An error text when none of them is set.
std::expected<std::string, std::string> applicationSupportDirectory();

}  // namespace platform::filemanager
