// The sign-in service on its own listener: authorize (a user by e-mail and password, a device by
// a token it signed), the refresh grant, the published verification keys and password resets.
#pragma once

#include "sim/cloud/Context.h"
#include "sim/cloud/Router.h"

namespace sim::cloud {

class SignInService {
public:
    explicit SignInService(Context& ctx) : ctx_(ctx) {}
    void install(Router& router);

private:
    Reply authorize(const Call& call);
    Reply token(const Call& call);
    Reply resetPassword(const Call& call);

    Context& ctx_;
};

}  // namespace sim::cloud
