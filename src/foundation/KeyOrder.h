// The order of std::string's own `<` (bytes compared as unsigned, a shorter text before a longer
// one it begins), as a map comparator that compares eight bytes at a time inline. The device and
// container maps are looked up by GUID text on every record getter, and a library call per node
// cost more than the rest of the lookup; GUIDs nearly always differ in their first eight bytes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quiven {

struct KeyOrder {
    using is_transparent = void;

    bool operator()(std::string_view a, std::string_view b) const noexcept
    {
        const size_t common = std::min(a.size(), b.size());
        size_t i = 0;
        for (; i + 8 <= common; i += 8) {
            uint64_t x, y;
            std::memcpy(&x, a.data() + i, 8);
            std::memcpy(&y, b.data() + i, 8);
            if (x != y)
                return bigEndian(x) < bigEndian(y);
        }
        if (i < common && common >= 8) {
            // The last eight bytes of the common part, overlapping the words already found equal:
            // the first byte in which they differ is one past those words.
            uint64_t x, y;
            std::memcpy(&x, a.data() + common - 8, 8);
            std::memcpy(&y, b.data() + common - 8, 8);
            if (x != y)
                return bigEndian(x) < bigEndian(y);
        } else {
            for (; i < common; ++i)
                if (a[i] != b[i])
                    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
        }
        return a.size() < b.size();
    }

private:
    // The eight bytes read as one number whose most significant byte is the first.
    static uint64_t bigEndian(uint64_t word)
    {
        if constexpr (std::endian::native == std::endian::little)
            return std::byteswap(word);
        else
            return word;
    }
};

// The entry of a map ordered by KeyOrder whose key is exactly `key`, or end(): its lower bound,
// then one test for equality. A map's own find ends with a second ordering comparison, which
// walks an equal key to its end once more.
template <class Map>
typename Map::const_iterator findKey(const Map& map, std::string_view key)
{
    auto it = map.lower_bound(key);
    return it != map.end() && std::string_view(it->first) == key ? it : map.end();
}

}  // namespace quiven
