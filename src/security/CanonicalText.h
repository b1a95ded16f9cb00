// Text equality as users see it: canonically equivalent Unicode sequences (a precomposed letter
// and its decomposed form) are equal.
#pragma once

#include <string_view>

namespace quiven {

bool canonicallyEquivalent(std::string_view a, std::string_view b);

}  // namespace quiven
