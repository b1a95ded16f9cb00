// A constant 256-entry text table built from (index, text) pairs at compile time.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace quiven::detail {

using TextTable = std::array<const char*, 256>;

constexpr TextTable makeTextTable(std::initializer_list<std::pair<uint8_t, const char*>> entries)
{
    TextTable table{};
    for (const auto& [index, text] : entries)
        table[index] = text;
    return table;
}

}  // namespace quiven::detail
