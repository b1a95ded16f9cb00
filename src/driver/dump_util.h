// Small readers shared by the dumpers: little-endian loads from byte offsets, shifts that stay
// defined for any count, and text fields cut at their area's end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace quiven::detail {

static_assert(std::endian::native == std::endian::little, "device data is little-endian");

template <typename T>
T load(const void* base, size_t offset)
{
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
    return v;
}

inline uint64_t bits(uint64_t v, unsigned lo, unsigned hi)
{
    unsigned n = hi - lo + 1;
    return (v >> lo) & (n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1);
}

// value << count, or 0 when the result cannot hold the shifted bits' place (count of 64 or more).
inline uint64_t shl(uint64_t value, uint64_t count) { return count >= 64 ? 0 : value << count; }

// The text of an area of size bytes: up to its first NUL or the area's end.
inline std::string areaText(const void* area, size_t size)
{
    const char* p = static_cast<const char*>(area);
    return std::string(p, strnlen(p, size));
}

// As areaText, without leading and trailing white space.
inline std::string trimmedAreaText(const void* area, size_t size)
{
    std::string s = areaText(area, size);
    const char* ws = " \t\r\n\v\f";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace quiven::detail

#include "driver/nvme_status.h"

namespace quiven::detail {

// The name of an opcode as a command of queue qid (I/O for a nonzero queue), or "" when it has
// none.
inline const char* opcodeName(uint8_t opcode, unsigned qid)
{
    uint8_t entry[64] = {opcode};
    const char* name = nvme_opcode_name(qid != 0, entry);
    return name ? name : "";
}

}  // namespace quiven::detail
