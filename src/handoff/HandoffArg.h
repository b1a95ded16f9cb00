// What a hand-over job is asked to do: its kind, the container's namespace id, its time limit
// per step ("90s", "500ms", "250us") and the interface version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "handoff/HandoffType.h"
#include "security/JSONCoders.h"

namespace quiven {

struct HandoffArg {
    std::optional<HandoffType> type;
    std::optional<int64_t> nsid;
    std::optional<std::string> time;
    std::optional<int64_t> api;

    // `time` as nanoseconds: decimal digits followed by "s", "ms" or "us"; none without a time,
    // for any other unit or form, for digits that are not ASCII, and for a count beyond 64 bits.
    std::optional<uint64_t> timeInNanoseconds() const;

    bool operator==(const HandoffArg&) const = default;

    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("type", s.type);
        v("nsid", s.nsid);
        v("time", s.time);
        v("api", s.api);
    }
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::HandoffArg> : quiven::json::OptionalFieldsCoder<quiven::HandoffArg> {};
