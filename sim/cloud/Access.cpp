/*
 * Refuses callers in steps that build on each other: the admin check runs the organisation check,
 * which runs the user check. That order matters, because call.who().user is dereferenced only once
 * the caller is known to be a user.
 */
#include "sim/cloud/Access.h"

#include "sim/cloud/AccountRecords.h"

namespace sim::cloud {

std::optional<Reply> requireUser(const Call& call, const char* denyClass)
{
    if (!call.caller || !call.caller->isUser())
        return Reply::error(403, denyClass);
    return std::nullopt;
}

std::optional<Reply> requireOrg(const Call& call, const std::string& orgId, const char* denyClass)
{
    if (auto r = requireUser(call, denyClass))
        return r;
    if (call.who().user->orgId != orgId)
        return Reply::error(403, denyClass);
    return std::nullopt;
}

std::optional<Reply> requireAdmin(const Call& call, const std::string& orgId, const char* denyClass)
{
    if (auto r = requireOrg(call, orgId, denyClass))
        return r;
    if (!call.who().user->isAdmin)
        return Reply::error(403, denyClass);
    return std::nullopt;
}

std::optional<Reply> requireQueryOrg(const Call& call, const char* denyClass)
{
    auto org = call.request.queryValue("org_id");
    // Without org_id nothing is checked here, not even the kind of caller, so a device passes too.
    if (!org)
        return std::nullopt;
    return requireOrg(call, *org, denyClass);
}

}  // namespace sim::cloud
