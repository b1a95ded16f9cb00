/*
 * Translates a log's kind into its two-part telemetry name; a controller page supplies its own
 * second part, while host logs use fixed ones.
 */
#include "telemetry/logs/Log.h"

namespace quiven {

VorcastLogName LogType::logName() const
{
    switch (kind_) {
    case Kind::controller:
        return {VorcastLogName::qvnLog(), pageName_};
    case Kind::info:
        return {VorcastLogName::hostLog(), VorcastLogName::hostInfo()};
    case Kind::os:
        return {VorcastLogName::hostLog(), VorcastLogName::hostOSLog()};
    case Kind::panic:
        return {VorcastLogName::hostLog(), VorcastLogName::hostPanic()};
    case Kind::capture:
        return {VorcastLogName::hostLog(), VorcastLogName::hostCapture()};
    case Kind::faults:
        // Leaves the switch for the return below, which gives the function a value on every path.
        break;
    }
    return {VorcastLogName::hostLog(), VorcastLogName::hostFaults()};
}

}  // namespace quiven
