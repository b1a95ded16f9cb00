// A stand-in's saved state whose portable device keeps label grids it cannot read: every fifth
// byte of the device's grid (type 1) and declaration (type 2) resources flipped in state.json,
// for the daemon to read when it starts again on that root.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>

namespace quiven::test {

// The number of resources damaged; 0 when the file or the device is missing.
inline int damageLabelResources(const std::string& statePath, const std::string& fguid)
{
    std::ifstream in(statePath);
    nlohmann::json state = nlohmann::json::parse(in, nullptr, false);
    if (state.is_discarded() || !state.contains("devices"))
        return 0;
    int damaged = 0;
    for (auto& device : state["devices"]) {
        if (device.value("fguid", "") != fguid || !device.contains("resources"))
            continue;
        for (auto& resource : device["resources"]) {
            const unsigned type = resource.value("type", 0u);
            if (type != 1 && type != 2)
                continue;
            std::string hex = resource.value("data", "");
            // Two hex digits a byte: the first of every five bytes gets its bits flipped.
            for (size_t byte = 0; byte * 2 + 1 < hex.size(); byte += 5) {
                const unsigned value = std::stoul(hex.substr(byte * 2, 2), nullptr, 16) ^ 0xFFu;
                char digits[3];
                std::snprintf(digits, sizeof digits, "%02x", value);
                hex.replace(byte * 2, 2, digits);
            }
            resource["data"] = hex;
            ++damaged;
        }
    }
    if (damaged > 0)
        std::ofstream(statePath, std::ios::trunc) << state.dump();
    return damaged;
}

}  // namespace quiven::test
