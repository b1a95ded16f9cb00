/*
 * Handles only the layer around the faults; a single fault's form is left to the FaultInfo coder.
 */
#include "faults/LogFaultManagement.h"

namespace quiven::json {

Result<LogFaultManagement> Coder<LogFaultManagement>::decode(const Node& n)
{
    QV_TRY(auto faults, decodeMapDroppingBad<FaultInfo>(n));
    return LogFaultManagement{std::move(faults)};
}

Value Coder<LogFaultManagement>::encode(const LogFaultManagement& page)
{
    ObjectWriter w;
    w.set("faults", page.faults);
    return w.take();
}

}  // namespace quiven::json
