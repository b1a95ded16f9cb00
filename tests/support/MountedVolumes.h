// A stand-in scenario of full desktop devices: the default scenario's desktop device `devices`
// times, each with `containers` containers, every container holding one volume ("D01-C00",
// "D01-C01", ...). Every second container is attached to this host, so the stand-in mounts
// devices x containers / 2 volumes as it starts; the others belong to other hosts. A chain of
// them is what makes the utility give hundreds of volumes their icons at once.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace quiven::test {

inline nlohmann::json mountedVolumesScenario(const std::string& defaultScenarioPath, int devices, int containers)
{
    std::ifstream in(defaultScenarioPath);
    nlohmann::json scenario = nlohmann::json::parse(in, nullptr, false);
    if (!scenario.is_object())
        return nlohmann::json();
    nlohmann::json desktop;
    for (const auto& d : scenario["devices"])
        if (d.value("platform", "") == "quiven-dorvex")
            desktop = d;
    scenario["devices"] = nlohmann::json::array();
    char text[64];
    for (int d = 0; d < devices; ++d) {
        nlohmann::json device = desktop;
        std::snprintf(text, sizeof text, "5A10C3E2D4B6%04X-00A0B1-0000DE%04X", 0x200 + d, 0x200 + d);
        device["fguid"] = text;
        std::snprintf(text, sizeof text, "QVD2412%04d", 100 + d);
        device["serial"] = text;
        device["name"] = "Dorvex " + std::to_string(d + 1);
        auto& list = device["namespaces"];
        list = nlohmann::json::array();
        for (int n = 0; n < containers; ++n) {
            std::snprintf(text, sizeof text, "D%02d-C%02d", d + 1, n);
            list.push_back({{"name", text},
                            {"size", 10'000'000'000ull},
                            {"lbaf", 0},
                            {"pwd", 0},
                            {"attached", n % 2 ? nlohmann::json::array({"self"}) : nlohmann::json::array()},
                            {"volumes", nlohmann::json::array({{{"name", text}, {"kind", "apfs"}}})}});
        }
        scenario["devices"].push_back(std::move(device));
    }
    return scenario;
}

}  // namespace quiven::test
