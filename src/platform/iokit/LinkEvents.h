// How the driver's registry and interest events reach the notifications installed on a link.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace platform::iokit {

class DriverLink;

// Adds a published or terminated service to the matching notifications that select it (running
// an armed one's callback) and delivers interest messages; other events are ignored.
void onLinkEvent(DriverLink* link, const nlohmann::json& event);

// The caller holds the handle table's lock for both.
// The driver behind the link went away: its linked services are terminated for the notifications
// and interests installed on it, as if unplugged, once per link.
void withdrawLinkLocked(const std::shared_ptr<DriverLink>& link);
// A new default connection: the notifications of the ports that follow it move to it, and its
// services are published to them, as if plugged in.
void adoptDefaultLinkLocked(const std::shared_ptr<DriverLink>& link);

}  // namespace platform::iokit
