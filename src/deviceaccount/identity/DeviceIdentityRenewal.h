// The renewal of a device identity's access token: the refresh grant when a refresh token is
// stored, then, unless that request did not reach the service, the authorisation with a token
// the device signs. Each step continues from its request's completion on the global
// user-initiated queue, so no thread waits for a request; both steps share one response slot
// and one error slot, and the error is not cleared between them.
#pragma once

#include "deviceaccount/identity/DeviceIdentity.h"

namespace quiven {

struct DeviceIdentityRenewal {
    // Returns at once; the completion runs once, on the global user-initiated queue.
    static void start(const DeviceIdentity& identity, DeviceIdentity::TokenCompletion completion);
};

}  // namespace quiven
