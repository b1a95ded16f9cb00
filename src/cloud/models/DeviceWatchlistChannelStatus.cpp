/*
 * Translates between a channel status and its wire word through one table that both directions
 * share, so a word is spelled in a single place.
 */
#include "cloud/models/DeviceWatchlistChannelStatus.h"

#include <array>
#include <utility>

namespace quiven {
namespace {

// Rows must stay in enumerator order, because rawValue uses the enum's number as the index: accept
// is 2 and evt is 3, whereas the frame's Kind numbers those two the other way round.
constexpr std::array<std::pair<DeviceWatchlistChannelStatus, std::string_view>, 4> kChannelStatusTexts = {{
    {DeviceWatchlistChannelStatus::helo, "HELO"},
    {DeviceWatchlistChannelStatus::err, "ERR"},
    {DeviceWatchlistChannelStatus::accept, "ACCEPT"},
    {DeviceWatchlistChannelStatus::evt, "EVT"},
}};

}  // namespace

std::string_view rawValue(DeviceWatchlistChannelStatus status)
{
    return kChannelStatusTexts[static_cast<size_t>(status)].second;
}

std::optional<DeviceWatchlistChannelStatus> deviceWatchlistChannelStatusFromRaw(std::string_view text)
{
    for (const auto& [status, raw] : kChannelStatusTexts)
        if (raw == text)
            return status;
    return std::nullopt;
}

}  // namespace quiven
