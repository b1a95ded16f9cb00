// What every page record shares when it reads and writes JSON: the page date rule, untyped JSON
// values, the key through which a map page's members are read (all from security/JSONCoders.h),
// and the fixed texts of the pages' enumerations.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "security/JSONCoders.h"

namespace quiven {

// The key of a map page's member.
using PageKey = CodingKey;

// The fixed texts of an enumeration, matched exactly (letter case and blanks count).
template <class E, size_t N>
struct RawValueTable {
    std::array<std::pair<E, std::string_view>, N> entries;

    std::string_view raw(E value) const
    {
        for (const auto& [e, text] : entries)
            if (e == value)
                return text;
        return {};
    }
    std::optional<E> parse(std::string_view text) const
    {
        for (const auto& [e, raw] : entries)
            if (raw == text)
                return e;
        return std::nullopt;
    }
};

}  // namespace quiven
