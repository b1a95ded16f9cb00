// The device telemetry routes under /devices/v2/device/{fguid}/events: a batch of events judged
// one by one (accepted events are kept; events of another device, or sent by a user without the
// "device_telemetry" consent, are rejected for good), and the device events kept, page by page.
#pragma once

#include "sim/cloud/Context.h"
#include "sim/cloud/Router.h"

namespace sim::cloud {

class DeviceService;

class TelemetryService {
public:
    static constexpr size_t kMaxEvents = 100;  // per submission

    TelemetryService(Context& ctx, DeviceService& devices) : ctx_(ctx), devices_(devices) {}
    void install(Router& router);

private:
    Reply submit(const Call& call);
    Reply deviceEvents(const Call& call);

    Context& ctx_;
    DeviceService& devices_;
};

}  // namespace sim::cloud
