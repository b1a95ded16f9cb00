/*
 * Converts a port page to and from a map under the page's keys, and finds a port by its slot
 * number.
 */
#include "logpages/LogPortInfo.h"

namespace quiven {

std::optional<PortInfo> LogPortInfo::portInfo(int64_t slot) const
{
    // The presence test comes first, so an empty slot is never dereferenced and such a port is
    // passed over.
    for (const auto& [key, port] : portinfos)
        if (port.slot && *port.slot == slot)
            return port;
    return std::nullopt;
}

}  // namespace quiven

namespace quiven::json {

Result<LogPortInfo> Coder<LogPortInfo>::decode(const Node& n)
{
    QV_TRY(auto ports, decodeMapDroppingBad<PortInfo>(n));
    return LogPortInfo{std::move(ports)};
}

Value Coder<LogPortInfo>::encode(const LogPortInfo& page)
{
    ObjectWriter w;
    w.set("portinfos", page.portinfos);
    return w.take();
}

}  // namespace quiven::json
