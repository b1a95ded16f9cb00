// The capacity page ("space"): byte counts as the device reports them, and per LBA format
// the largest size a new container in that format can be given.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "security/JSONCoders.h"

namespace quiven {

struct LogSpace {
    std::optional<int64_t> size;
    std::optional<int64_t> free;
    std::optional<int64_t> used;
    std::optional<int64_t> data;
    std::optional<int64_t> parity;
    std::optional<int64_t> other;
    std::optional<std::vector<int64_t>> lfmax;  // by LBA-format index

    bool operator==(const LogSpace&) const = default;

    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("size", s.size);
        v("free", s.free);
        v("used", s.used);
        v("data", s.data);
        v("parity", s.parity);
        v("other", s.other);
        v("lfmax", s.lfmax);
    }
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::LogSpace> : quiven::json::OptionalFieldsCoder<quiven::LogSpace> {};
