// One side of a hand-over: the controller through which the host reaches the device, and the
// host's id and name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "security/JSONCoders.h"

namespace quiven {

struct HandoffHost {
    std::optional<int64_t> cntlid;
    std::optional<std::string> hostid;
    std::optional<std::string> hostname;

    bool operator==(const HandoffHost&) const = default;

    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("cntlid", s.cntlid);
        v("hostid", s.hostid);
        v("hostname", s.hostname);
    }
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::HandoffHost>
    : quiven::json::OptionalFieldsCoder<quiven::HandoffHost> {};
