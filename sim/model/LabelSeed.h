// A scenario's `label` of a portable device: the label resources it starts with. Either a layout
// shipped with the sources ({"layout": NAME}: the grids NAME.0.json to NAME.3.json of the grid
// folder's NAME folder and the folder's decl.0.json), or texts given inline ({"decl": TEXT,
// "grids": {"0": TEXT, ...}}), where a key left out is a resource never written and an empty
// text one written empty.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim {

using LabelResources = std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>>;

// The folder of the shipped layouts (the sources' resources/grid).
std::string gridFolder();

// Adds the label's resources; the reason when the label is malformed or names a layout whose
// files cannot be read.
std::expected<void, std::string> seedLabel(const nlohmann::json& label, LabelResources& resources);

}  // namespace sim
