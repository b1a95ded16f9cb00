// The label's states, each drawn by one grid document: the device shows the grid of its state.
// The raw value is the state's grid number, both in the renderer and as the gid of the state's
// grid resource on the device.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace quiven {

enum class EPDGridID : uint32_t { idle = 0, lock = 1, busy = 2, lost = 3 };

inline uint32_t rawValue(EPDGridID id) { return static_cast<uint32_t>(id); }
// The state of grid number 0 to 3; none for any other number.
std::optional<EPDGridID> epdGridID(uint32_t rawValue);
// idle, lock, busy, lost: grid-number order, the order in which callers go through the states.
const std::array<EPDGridID, 4>& allEPDGridIDs();
// "Ejected", "Locked", "Active", "Lost": fixed texts, shown as they are.
std::string_view title(EPDGridID id);

// The state a grid file stands for, from its name "<layout>.<digit>.<extension>": the name split
// at full stops, empty pieces dropped, must give exactly three pieces whose middle one is exactly
// "0", "1", "2" or "3". None for any other name.
std::optional<EPDGridID> epdGridIDFromFileName(std::string_view fileName);

}  // namespace quiven
