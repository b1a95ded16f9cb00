// One container hand-over as the handoff code describes it: its kind, the source and destination
// hosts (host ids as the port pages give them), the device and container, and this host's id.
#pragma once

#include "handoff/HandoffType.h"

#include <string>

namespace quiven {

struct HandoffConfig {
    HandoffType type = HandoffType::push;
    std::string srcId;
    std::string dstId;
    std::string fguid;
    std::string nguid;
    std::string currentHostId;

    friend bool operator==(const HandoffConfig&, const HandoffConfig&) = default;
};

}  // namespace quiven
