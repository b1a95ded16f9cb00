// Starts a forced capture of the device's diagnostic logs on the global utility queue and does
// not wait for it. The capture reads the driver client's synchronous getters, so it never runs on
// the driver queue; it holds the driver client until it has run.
#pragma once

#include "platform/dispatch/Dispatch.h"
#include "logcapture/ForcedCaptures.h"

#include <memory>
#include <string>

namespace quiven {

class DriverClient;

inline void startForcedCapture(std::shared_ptr<DriverClient> client, std::string fguid, VorcastTrigger trigger)
{
    platform::dispatch::Queue::global(platform::dispatch::QoS::Utility)
        .async([client = std::move(client), fguid = std::move(fguid), trigger] {
            requestForcedCapture(fguid, client, trigger);
        });
}

}  // namespace quiven
