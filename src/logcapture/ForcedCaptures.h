// The forced captures the driver client asks for after it changed a device. The log service that
// runs them stands above the driver client, so the driver client hands each request here and the
// application's log service receives them from the moment it exists.
#pragma once

#include "logcapture/VorcastTrigger.h"

#include <functional>
#include <memory>
#include <string>

namespace quiven {

class DriverClient;

using ForcedCaptureReceiver =
    std::function<void(const std::string& fguid, std::shared_ptr<DriverClient> driverClient, VorcastTrigger trigger)>;

// Installed once by the application's log service; an empty receiver takes it away.
void setForcedCaptureReceiver(ForcedCaptureReceiver receiver);

// Hands one forced capture to the receiver on the caller's thread; without a receiver there is
// no log service to capture with, and the request is logged and dropped.
void requestForcedCapture(const std::string& fguid, std::shared_ptr<DriverClient> driverClient, VorcastTrigger trigger);

}  // namespace quiven
