// The JSON form of an enumeration with integer values: a number of its table, nothing else.
// A number outside the table is corrupt data, as a missing required value would be.
#pragma once

#include <cstdint>
#include <optional>

#include "json/Json.h"

namespace quiven::json {

template <class E, std::optional<E> (*parse)(int64_t)>
struct RawIntegerCoder {
    static Result<E> decode(const Node& n)
    {
        QV_TRY(auto raw, decodeNode<int64_t>(n));
        if (auto e = parse(raw))
            return *e;
        return std::unexpected(n.error("unknown value " + n.value.dump()));
    }
    static Value encode(E e) { return static_cast<int64_t>(e); }
};

}  // namespace quiven::json
