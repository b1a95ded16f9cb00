// The icon font, drawn here: the ring widget's quarters and the named icons.
#pragma once

#include <cstdint>
#include <vector>

namespace fontgen {

// Side of a ring quarter; the ring widget is (2 x side + 4) pixels square.
constexpr unsigned kRingQuarter = 22;

// The icon font's blob: a space 6 pixels wide, glyphs 5301-5312 (ring quarters clockwise from the top right, each empty,
// half and full), 5353 "ro", 5354 "usbc", 5355 "alert".
std::vector<uint8_t> renderIconFont();

}  // namespace fontgen
