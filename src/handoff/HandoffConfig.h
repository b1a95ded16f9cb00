// One container hand-over as the handoff code describes it: its kind, the source and destination
// hosts (host ids as the port pages give them), the device and container, and the id of the host
// that described it.
#pragma once

#include "handoff/HandoffArguments.h"
#include "handoff/HandoffType.h"

#include <optional>
#include <string>

namespace quiven {

// This host's id as the storage driver gives it, "unknown" when it gives none; asked anew on
// every call.
std::string handoffCurrentHostID();

struct HandoffConfig {
    HandoffType type = HandoffType::push;
    std::string srcId;
    std::string dstId;
    std::string fguid;
    std::string nguid;
    std::string currentHostId;

    // The hand-over as the device reports it in a job's arguments, described by this host now;
    // none (logged at error level) when the arguments lack the kind or either host id.
    static std::optional<HandoffConfig> fromArguments(const HandoffArguments& args, const std::string& fguid,
                                                      const std::string& nguid);

    // "(current:<currentHostId>)-<fguid>-<nguid>-<type>-<srcId>-<dstId>", nothing escaped: the
    // sessions of one hand-over as this host sees it share it.
    std::string id() const;

    friend bool operator==(const HandoffConfig&, const HandoffConfig&) = default;
};

}  // namespace quiven
