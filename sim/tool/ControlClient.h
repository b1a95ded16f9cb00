// One control request to the stand-in daemon from a command-line tool, over the default socket.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <string>

namespace sim::tool {

// The daemon's JSON reply (an error reply too); the reason when the daemon cannot be reached,
// does not answer within the time or answers something unreadable.
std::expected<nlohmann::json, std::string> controlRequest(const nlohmann::json& request,
                                                          std::chrono::seconds timeout = std::chrono::seconds(30));

}  // namespace sim::tool
