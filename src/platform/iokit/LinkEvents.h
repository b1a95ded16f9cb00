// How the driver's registry and interest events reach the notifications installed on a link.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace platform::iokit {

class DriverLink;

// Adds a published or terminated service to the matching notifications that select it (running
// an armed one's callback) and delivers interest messages; other events are ignored.
void onLinkEvent(DriverLink* link, const nlohmann::json& event);

}  // namespace platform::iokit
