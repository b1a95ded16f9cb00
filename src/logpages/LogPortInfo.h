// A controller-port ("ctlr_port_info") or host-port ("host_port_info") page: every port
// under the page's own key for it. A port that does not decode is left out; the page fails only
// when it is not a JSON object.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "logpages/PortInfo.h"

namespace quiven {

struct LogPortInfo {
    std::map<std::string, PortInfo> portinfos;

    // A port whose `slot` is present and equal to the argument; none when there is none. When
    // several ports share a slot, which one is returned is not fixed.
    std::optional<PortInfo> portInfo(int64_t slot) const;
};

}  // namespace quiven

// Decodes from the page form (ports at the top level); encodes as {"portinfos": {...}}, one level
// deeper, so that the encoded form does not decode back to the same record.
template <>
struct quiven::json::Coder<quiven::LogPortInfo> {
    static Result<quiven::LogPortInfo> decode(const Node& n);
    static Value encode(const quiven::LogPortInfo& page);
};
