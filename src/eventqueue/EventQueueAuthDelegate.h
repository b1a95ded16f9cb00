// What the event queue asks of the telemetry agent: a valid cloud access token of the signed-in
// account and that account's consents. The provider calls the completion once, from any thread,
// when it has a token; when it cannot obtain one it never calls it.
#pragma once

#include <functional>
#include <string>

#include "cloud/models/ConsentsDTO.h"

namespace quiven {

class EventQueueAuthDelegate {
public:
    using Completion = std::function<void(std::string accessToken, ConsentsDTO consents)>;

    virtual ~EventQueueAuthDelegate() = default;
    virtual void refreshCloudAccessToken(Completion completion) = 0;
};

}  // namespace quiven
