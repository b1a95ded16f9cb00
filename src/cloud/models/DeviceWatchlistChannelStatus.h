// The status word of a watch-list channel frame.
#pragma once

#include <optional>
#include <string_view>

namespace quiven {

enum class DeviceWatchlistChannelStatus { helo, err, accept, evt };

// "HELO", "ERR", "ACCEPT", "EVT".
std::string_view rawValue(DeviceWatchlistChannelStatus status);
// Exact, case-sensitive match without trimming; any other text gives none.
std::optional<DeviceWatchlistChannelStatus> deviceWatchlistChannelStatusFromRaw(std::string_view text);

}  // namespace quiven
