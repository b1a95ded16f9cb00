// The control command on refresh grants: "grant.revoke" {sub} ends every refresh token issued to
// the subject (a user's "qca_..." or a device's "qcsn_<fguid>"), as a service does when it signs
// a subject out; the access tokens already issued live on until they expire.
#include "sim/cloud/Service.h"

namespace sim::cloud {

using nlohmann::json;

json Service::grantRevokeCommand(const json& r)
{
    const std::string sub = r.value("sub", "");
    if (sub.empty())
        return {{"error", "grant.revoke needs \"sub\""}};
    int revoked = 0;
    for (auto& [jti, grant] : state_.grants)
        if (grant.sub == sub && !grant.used) {
            // A spent grant is refused as a reused one is.
            grant.used = true;
            ++revoked;
        }
    if (revoked > 0)
        keepGrants();
    return {{"sub", sub}, {"revoked", revoked}};
}

}  // namespace sim::cloud
