/*
 * Turns a scenario's label object into byte entries of a map keyed by resource type and number:
 * grids under type 1, the declaration under type 2 number 0. seedLabel takes one of two paths, a
 * named layout read from disk or texts given inline. Both gather into a local map and move it over
 * only once everything was accepted, so an error leaves the caller's map as it was. On success,
 * entries under the same keys are replaced and others stay.
 */
#include "sim/model/LabelSeed.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <optional>

#ifndef QUIVEN_SIM_GRID_DIR
// Relative, so this fallback resolves against the working directory of the process.
#define QUIVEN_SIM_GRID_DIR "resources/grid"
#endif

namespace sim {

namespace {

constexpr uint32_t kGridType = 1, kDeclarationType = 2;

std::optional<std::vector<uint8_t>> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Only a failed open gives nullopt; an empty file yields an empty vector.
    if (!in)
        return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// As a write keeps it: without trailing zeros.
std::vector<uint8_t> written(const std::string& text)
{
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // A text of zeros alone ends up empty but still becomes an entry, unlike a key left out.
    while (!bytes.empty() && bytes.back() == 0)
        bytes.pop_back();
    return bytes;
}

std::expected<void, std::string> seedLayout(const std::string& name, LabelResources& resources)
{
    // The name becomes part of a path, so these tests keep it inside the grid folder. The empty
    // test must come first, since front() needs a character.
    if (name.empty() || name.find('/') != std::string::npos || name.front() == '.')
        return std::unexpected("label layout must be a folder name: " + name);
    const std::string folder = gridFolder() + "/" + name;
    LabelResources seeded;
    for (uint32_t gid = 0; gid < 4; ++gid) {
        const std::string path = fmt::format("{}/{}.{}.json", folder, name, gid);
        auto bytes = fileBytes(path);
        if (!bytes)
            return std::unexpected("label layout " + name + ": cannot read " + path);
        seeded[{kGridType, gid}] = std::move(*bytes);
    }
    auto decl = fileBytes(gridFolder() + "/decl.0.json");
    if (!decl)
        return std::unexpected("label layout " + name + ": cannot read " + gridFolder() + "/decl.0.json");
    seeded[{kDeclarationType, 0}] = std::move(*decl);
    for (auto& [key, bytes] : seeded)
        resources[key] = std::move(bytes);
    return {};
}

std::expected<void, std::string> seedInline(const nlohmann::json& label, LabelResources& resources)
{
    LabelResources seeded;
    for (const auto& [key, value] : label.items()) {
        if (key == "decl") {
            if (!value.is_string())
                return std::unexpected("label decl must be a text");
            seeded[{kDeclarationType, 0}] = written(value.get<std::string>());
        } else if (key == "grids") {
            if (!value.is_object())
                return std::unexpected("label grids must be an object of grid number to text");
            for (const auto& [gid, text] : value.items()) {
                // One character exactly, so "00" and "10" are refused and "2" gives grid 2.
                if (gid.size() != 1 || gid[0] < '0' || gid[0] > '3')
                    return std::unexpected("label grid number must be 0 to 3: " + gid);
                if (!text.is_string())
                    return std::unexpected("label grid " + gid + " must be a text");
                seeded[{kGridType, uint32_t(gid[0] - '0')}] = written(text.get<std::string>());
            }
        } else {
            return std::unexpected("label has an unknown key: " + key);
        }
    }
    for (auto& [key, bytes] : seeded)
        resources[key] = std::move(bytes);
    return {};
}

}  // namespace

std::string gridFolder() { return QUIVEN_SIM_GRID_DIR; }

std::expected<void, std::string> seedLabel(const nlohmann::json& label, LabelResources& resources)
{
    if (!label.is_object())
        return std::unexpected("label must be an object");
    if (label.contains("layout")) {
        // The size test refuses a layout mixed with inline keys.
        if (label.size() != 1 || !label["layout"].is_string())
            return std::unexpected("label with a layout takes only the layout's name");
        return seedLayout(label["layout"].get<std::string>(), resources);
    }
    return seedInline(label, resources);
}

}  // namespace sim
