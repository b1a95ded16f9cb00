// Kelvoras of a project: issued for one passkey of the calling user, signed (ES256) with the
// organisation's first usable key (published for signing, EC P-256, not ended), in the claim form the device
// redeems: projid, passpubh, uid, kv_id, iat, exp, iss. A Kelvora lives 30 days on the service's
// clock; `kelvora revoke` revokes one and `kelvora expire` ends it now.
#pragma once

#include "sim/cloud/Context.h"
#include "sim/cloud/Router.h"

namespace sim::cloud {

class KelvoraService {
public:
    static constexpr int64_t kLifetime = 30 * 86400;

    explicit KelvoraService(Context& ctx) : ctx_(ctx) {}
    void install(Router& router);

private:
    Reply generate(const Call& call);
    Reply list(const Call& call);

    Context& ctx_;
};

}  // namespace sim::cloud
