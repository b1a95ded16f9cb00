// AUTH with namespace 0 and sub-operation 2: the device password. The current password must
// match (an empty one when the device has none); the new one is kept as a salted hash, and an
// empty new password removes it.
#include "sim/commands/RequestDocument.h"
#include "sim/commands/SecureCommands.h"

namespace sim {

namespace {
constexpr uint32_t kChangeDevicePassword = 2;
}

CommandResult devicePasswordAuth(CommandContext& ctx)
{
    if (ctx.sqe.nsid != 0 || ctx.sqe.cdw10 != kChangeDevicePassword)
        return refuse(nvme::kInvalidField, "AUTH", "only the device password is kept here");
    auto doc = requestDocument(ctx.in);
    if (!doc || !doc->contains("current_password") || !doc->contains("new_password"))
        return refuse(nvme::kInvalidField, "device password", "no password document");
    std::string current = documentText(*doc, "current_password");
    std::string next = documentText(*doc, "new_password");
    bool ok = ctx.device.password.matchesOrNone(current);
    if (ok) {
        ctx.device.password.set(next);
        ctx.changed = true;
    }
    wipe(current);
    wipe(next);
    if (!ok)
        return refuse(nvme::kIncorrectPassword, "device password", "the current password does not match");
    secureLog().info(ctx.device.password.isSet() ? "device password set" : "device password removed");
    return {};
}

}  // namespace sim
