// The device service under /devices/v2: an organisation's devices, one device's record (read by
// its organisation or by the device itself), registration with a token the device signed,
// changes, unregistration, containers, secrets and the watch-list figures.
#pragma once

#include "sim/cloud/Context.h"
#include "sim/cloud/Router.h"

#include <expected>

namespace sim::cloud {

struct Device;

class DeviceService {
public:
    static constexpr int64_t kUpdaterWindow = 60;  // an updater counts while it sent within this

    explicit DeviceService(Context& ctx) : ctx_(ctx) {}
    void install(Router& router);
    // The device of the path when the caller may act on it: a user of its organisation (an
    // admin when adminOnly), or, when allowSelf, the device itself. The watch-list channels
    // and the device's telemetry routes share these rules.
    std::expected<Device*, Reply> target(const Call& call, bool allowSelf, bool adminOnly = false);

private:
    Reply listDevices(const Call& call);
    Reply retrieve(const Call& call);
    Reply registerDevice(const Call& call);
    Reply modify(const Call& call);
    Reply unregister(const Call& call);
    Reply secret(const Call& call);
    Reply metrics(const Call& call);

    Context& ctx_;
};

}  // namespace sim::cloud
