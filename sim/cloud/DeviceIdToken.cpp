/*
 * Finds a device by the subject its token claims, proves the claim with that device's factory key,
 * and only then judges the expiry.
 */
#include "sim/cloud/DeviceIdToken.h"

#include "sim/cloud/Jwt.h"
#include "sim/cloud/State.h"

namespace sim::cloud {

DeviceIdToken DeviceIdToken::check(State& state, int64_t now, std::string_view token)
{
    DeviceIdToken out;
    auto jwt = Jwt::parse(token);
    if (!jwt)
        return out;
    auto sub = jwt->text("sub");
    auto exp = jwt->integer("exp");
    if (!sub || sub->rfind("qcsn_", 0) != 0 || !exp)
        return out;
    Device* d = state.device(sub->substr(5));
    if (!d || !jwt->verifiedBy(d->x, d->y))
        return out;
    out.fguid = d->fguid;
    // With now at 1000, an expiry of 1000 is Expired, 1001 to 1900 is Valid, and 1901 stays
    // Invalid although fguid is filled in.
    if (*exp <= now)
        out.verdict = Verdict::Expired;
    else if (*exp <= now + kMaxLifetime)
        out.verdict = Verdict::Valid;
    return out;
}

}  // namespace sim::cloud
