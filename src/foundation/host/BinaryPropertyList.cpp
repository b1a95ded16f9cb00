#include "foundation/host/BinaryPropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

namespace quiven {

// Not `json`: that name is the typed JSON helper's namespace in quiven.
using PlistValue = nlohmann::json;

namespace {

constexpr std::string_view kMagic = "bplist00";
constexpr size_t kTrailerSize = 32;

uint64_t bigEndian(const uint8_t* p, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

// The length that follows an object's marker: the marker's low half, or when that is 0xF an integer
// object right after it. Advances `at` past what it read; nullopt when it runs past `end`.
std::optional<uint64_t> objectLength(std::span<const uint8_t> d, uint64_t& at, uint64_t end)
{
    uint64_t n = d[at] & 0xF;
    ++at;
    if (n != 0xF)
        return n;
    if (at >= end || d[at] >> 4 != 0x1 || (d[at] & 0xF) > 3)
        return std::nullopt;
    const size_t size = size_t{1} << (d[at] & 0xF);
    if (end - at - 1 < size)
        return std::nullopt;
    n = bigEndian(d.data() + at + 1, size);
    at += 1 + size;
    return n;
}

// Whether a dictionary's key object is a string libplist can take as a key: ASCII or UTF-16 text
// without a NUL. libplist asserts that a key's length is that of its C string, so a key with a NUL
// in it would stop the program.
bool soundKey(std::span<const uint8_t> d, uint64_t table, unsigned offsetSize, uint64_t key)
{
    uint64_t at = bigEndian(d.data() + table + key * offsetSize, offsetSize);
    if (at >= table)
        return false;
    const unsigned type = d[at] >> 4;
    if (type != 0x5 && type != 0x6)
        return false;
    auto n = objectLength(d, at, table);
    if (!n)
        return false;
    const uint64_t unit = type == 0x5 ? 1 : 2;
    if (*n > (table - at) / unit)
        return false;
    for (uint64_t i = 0; i < *n; ++i)
        if (d[at + i * unit] == 0 && (unit == 1 || d[at + i * unit + 1] == 0))
            return false;
    return true;
}

// libplist follows nested containers by recursion with no limit of its own: a list nested deeply
// enough would overflow the stack. So the nesting is measured first, from the object table and
// without recursion. False when it is deeper than `maxLevels` (a cycle is endlessly deep), a
// reference leads outside the list or a dictionary key is not sound (soundKey).
bool nestsWithin(std::span<const uint8_t> d, size_t maxLevels)
{
    if (d.size() < kMagic.size() + kTrailerSize)
        return false;
    const uint8_t* trailer = d.data() + d.size() - kTrailerSize;
    const unsigned offsetSize = trailer[6], refSize = trailer[7];
    const uint64_t count = bigEndian(trailer + 8, 8), top = bigEndian(trailer + 16, 8);
    const uint64_t table = bigEndian(trailer + 24, 8), tableEnd = d.size() - kTrailerSize;
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || table > tableEnd ||
        count > (tableEnd - table) / offsetSize || top >= count)
        return false;

    struct Level {
        uint64_t object;
        uint64_t refsAt;  // where the object's references start
        uint64_t refs;    // how many (none for a scalar)
        uint64_t next = 0;
        uint16_t tallestChild = 0;
    };
    std::vector<Level> path;
    // Starts on an object: the references of an array, set or dictionary (keys, then values).
    auto enter = [&](uint64_t object) {
        uint64_t at = bigEndian(d.data() + table + object * offsetSize, offsetSize);
        if (at >= table)
            return false;
        const unsigned type = d[at] >> 4;
        uint64_t n = 0;
        if (type == 0x5) {
            // ASCII text: a byte above 0x7F is no ASCII (other text is written as UTF-16), and
            // libplist would hand it on as it stands, text that is not UTF-8.
            auto length = objectLength(d, at, table);
            if (!length || *length > table - at)
                return false;
            for (uint64_t i = 0; i < *length; ++i)
                if (d[at + i] > 0x7F)
                    return false;
        } else if (type != 0xA && type != 0xC && type != 0xD) {
            ++at;
        } else if (auto length = objectLength(d, at, table)) {
            n = *length;
        } else {
            return false;
        }
        if (type == 0xD) {
            if (n > std::numeric_limits<uint64_t>::max() / 2)
                return false;
            n *= 2;
        }
        if (n > (table - at) / refSize)
            return false;
        if (type == 0xD) {
            for (uint64_t k = 0; k < n / 2; ++k) {
                const uint64_t key = bigEndian(d.data() + at + k * refSize, refSize);
                if (key >= count || !soundKey(d, table, offsetSize, key))
                    return false;
            }
        }
        path.push_back({object, at, n});
        return path.size() <= maxLevels;
    };

    std::vector<uint16_t> height(count, 0);  // levels from an object down, once measured
    if (!enter(top))
        return false;
    while (!path.empty()) {
        Level& level = path.back();
        if (level.next == level.refs) {
            const uint16_t h = level.tallestChild + 1;
            height[level.object] = h;
            path.pop_back();
            if (!path.empty())
                path.back().tallestChild = std::max(path.back().tallestChild, h);
            continue;
        }
        const uint64_t child = bigEndian(d.data() + level.refsAt + level.next++ * refSize, refSize);
        if (child >= count)
            return false;
        if (height[child]) {
            if (path.size() + height[child] > maxLevels)
                return false;
            level.tallestChild = std::max(level.tallestChild, height[child]);
        } else if (!enter(child)) {
            return false;
        }
    }
    return true;
}

// libplist keeps every integer in 64 unsigned bits; whether one above the signed range is a
// negative number or a large unsigned one shows only in its written form.
bool isNegative(plist_t node)
{
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    const bool negative = xml && std::string_view(xml, length).find("<integer>-") != std::string_view::npos;
    plist_to_xml_free(xml);
    return negative;
}

// A date as the XML form writes it. libplist's getter gives only 32 bits of seconds from 2001, which
// turns any date after 2069 or before 1932 into another one; its written form keeps the whole value.
std::string dateText(plist_t node)
{
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    std::string text;
    if (xml) {
        const std::string_view written(xml, length);
        constexpr std::string_view open = "<date>", close = "</date>";
        const size_t from = written.find(open);
        const size_t to = from == std::string_view::npos ? from : written.find(close, from);
        if (to != std::string_view::npos)
            text = written.substr(from + open.size(), to - from - open.size());
    }
    plist_to_xml_free(xml);
    return text;
}

std::optional<PlistValue> value(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return PlistValue(b != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) && isNegative(node))
            return PlistValue(static_cast<int64_t>(v));
        return PlistValue(v);
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return PlistValue(v);
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* p = plist_get_string_ptr(node, &length);
        return PlistValue(std::string(p ? p : "", p ? length : 0));
    }
    case PLIST_DATE:
        return PlistValue(dateText(node));
    case PLIST_DATA: {
        uint64_t length = 0;
        auto p = reinterpret_cast<const uint8_t*>(plist_get_data_ptr(node, &length));
        return PlistValue::binary(p ? std::vector<uint8_t>(p, p + length) : std::vector<uint8_t>{});
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return PlistValue{{"CF$UID", v}};
    }
    case PLIST_ARRAY: {
        PlistValue out = PlistValue::array();
        for (uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i) {
            auto item = value(plist_array_get_item(node, i));
            if (!item)
                return std::nullopt;
            out.push_back(std::move(*item));
        }
        return out;
    }
    case PLIST_DICT: {
        PlistValue out = PlistValue::object();
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            std::unique_ptr<char, decltype(&std::free)> keyOwner(key, &std::free);
            if (!item)
                break;
            auto v = value(item);
            if (!key || !v) {
                std::free(it);
                return std::nullopt;
            }
            out[key] = std::move(*v);
        }
        std::free(it);
        return out;
    }
    default:
        return std::nullopt;
    }
}

std::unexpected<PropertyListError> damaged()
{
    return std::unexpected(PropertyListError{"The binary property list is damaged."});
}

}  // namespace

bool isBinaryPropertyList(std::string_view bytes)
{
    return bytes.starts_with(kMagic);
}

std::expected<PlistValue, PropertyListError> parseBinaryPropertyList(std::string_view bytes, int maxDepth)
{
    if (bytes.size() > std::numeric_limits<uint32_t>::max())  // what libplist can take
        return std::unexpected(PropertyListError{"The binary property list is too large."});
    std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (!nestsWithin(data, static_cast<size_t>(maxDepth) + 1))
        return std::unexpected(PropertyListError{"The binary property list is damaged or nested too deeply."});
    plist_t root = nullptr;
    plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        return damaged();
    std::unique_ptr<void, decltype(&plist_free)> owner(root, &plist_free);
    auto v = value(root);
    if (!v)
        return damaged();
    return std::move(*v);
}

}  // namespace quiven
