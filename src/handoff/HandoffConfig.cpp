/*
 * Turns the arguments of a device job into a checked hand-over description and renders a
 * description as the text that tells hand-overs apart.
 */
#include "handoff/HandoffConfig.h"

#include "foundation/host/AppLog.h"
#include "foundation/host/HostInfo.h"

namespace quiven {

std::string handoffCurrentHostID() { return kextHostID().value_or("unknown"); }

std::optional<HandoffConfig> HandoffConfig::fromArguments(const HandoffArguments& args, const std::string& fguid,
                                                          const std::string& nguid)
{
    // The kind is checked before the hosts, so arguments that lack both log just the missing kind.
    if (!args.arg || !args.arg->type) {
        appLog().error("HandoffManager: missing handoff type");
        return std::nullopt;
    }
    if (!args.dst || !args.dst->hostid || !args.src || !args.src->hostid) {
        appLog().error("HandoffManager: missing handoff host id");
        return std::nullopt;
    }
    return HandoffConfig{*args.arg->type, *args.src->hostid, *args.dst->hostid, fguid, nguid, handoffCurrentHostID()};
}

std::string HandoffConfig::id() const
{
    // The describing host leads the text, so source and destination, having different host ids,
    // get different ids for one hand-over.
    std::string text = "(current:" + currentHostId + ")-";
    text += fguid;
    text += '-';
    text += nguid;
    text += '-';
    text += rawValue(type);
    text += '-';
    text += srcId;
    text += '-';
    text += dstId;
    return text;
}

}  // namespace quiven
