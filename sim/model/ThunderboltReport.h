// What the system profiler of one host reports of its Thunderbolt topology
// ("-json SPThunderboltDataType"): the host's buses, on each the plugged devices cabled
// directly to it, beneath each device what is chained behind it and a host bus it is looped
// back into.
#pragma once

#include "sim/model/World.h"

#include <nlohmann/json.hpp>

#include <string>

namespace sim {

// {"SPThunderboltDataType": [bus, ...]}; a host the world does not know has no buses.
nlohmann::json thunderboltReport(const World& world, const std::string& hostid);

// "Dorvex" or "Tessuk": the name a device shows on the bus.
std::string thunderboltName(const Device& d);

}  // namespace sim
