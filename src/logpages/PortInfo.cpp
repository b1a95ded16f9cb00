/*
 * Supplies the fault checks for port records: the shared list holds one function, which tests
 * link, state and slot in turn.
 */
#include "logpages/PortInfo.h"

#include "platform/oslog/Immortal.h"

namespace quiven {

const std::vector<FaultCheck<PortInfo>>& PortInfo::checks()
{
    static const platform::oslog::Immortal<std::vector<FaultCheck<PortInfo>>> list(std::vector<FaultCheck<PortInfo>>{&PortInfo::portTrainingCheck});
    return *list;
}

std::optional<FaultInfo> PortInfo::portTrainingCheck(const PortInfo& port)
{
    // An absent link yields no fault, so a missing reading is not taken for poor training.
    if (!port.link || *port.link == kFullLink)
        return std::nullopt;
    if (!port.state || *port.state != "PS_QRUN")
        return std::nullopt;
    if (!port.slot)
        return std::nullopt;
    FaultInfo fault = hostFault(FaultEventName::host_port_training, FaultPriority::medium);
    fault.data = JSONValue(static_cast<long long>(*port.slot));
    return fault;
}

}  // namespace quiven
