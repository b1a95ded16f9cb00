// The log page of one hand-over job: its arguments, both sides, the step it is in, its job id
// and the page of its own log.
#pragma once

#include <cstdint>
#include <optional>

#include "handoff/HandoffArg.h"
#include "handoff/HandoffHost.h"

namespace quiven {

struct LogHandoff {
    std::optional<HandoffArg> arg;
    std::optional<HandoffHost> src;
    std::optional<HandoffHost> dst;
    std::optional<int64_t> fsm;
    std::optional<int64_t> job;
    std::optional<int64_t> log;

    bool operator==(const LogHandoff&) const = default;

    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("arg", s.arg);
        v("src", s.src);
        v("dst", s.dst);
        v("fsm", s.fsm);
        v("job", s.job);
        v("log", s.log);
    }
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::LogHandoff> : quiven::json::OptionalFieldsCoder<quiven::LogHandoff> {};
