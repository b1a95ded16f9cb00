// One controller port of a device as the storage driver publishes it (a "quivenPort" service):
// the values read from its registry entry when it is built, the vendor version and notification
// its device client fills in, and its state and error flag read afresh from the registry.
#pragma once

#include "faults/FaultCheckable.h"
#include "foundation/ports/PortState.h"
#include "foundation/ports/VendorVersion.h"
#include "platform/iokit/IOKit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class DriverPort {
public:
    using Handle = platform::iokit::io_object_t;

    // Reads "bdf" ("" when absent or not text), "cntlid" and "mdts" (0 when absent or not a
    // number) through the entry and its ancestors.
    DriverPort(std::optional<Handle> service, std::string fguid);

    const std::string& bdf() const { return bdf_; }
    uint16_t cntlid() const { return cntlid_; }
    uint64_t mdts() const { return mdts_; }
    const VendorVersion& vendorVer() const { return vendorVer_; }
    const std::string& fguid() const { return fguid_; }
    Handle notification() const { return notification_; }
    const std::optional<Handle>& service() const { return service_; }
    void setVendorVer(VendorVersion v) { vendorVer_ = v; }
    void setNotification(Handle n) { notification_ = n; }

    // INVALID without a service, or when "state" is missing, not a number or above 4.
    PortState state() const;
    // The driver's "quivenPortError"; false without a service or when it is not a boolean.
    bool hasPortError() const;

    // The port's fault checks: one, raising "host.port_init" while the driver flags a port
    // initialisation error. Shared and settable.
    static std::vector<FaultCheck<DriverPort>>& checks();

    bool operator==(const DriverPort&) const = default;

private:
    std::string bdf_;
    uint16_t cntlid_ = 0;
    uint64_t mdts_ = 0;
    VendorVersion vendorVer_;
    std::string fguid_;
    Handle notification_ = 0;
    std::optional<Handle> service_;
};

}  // namespace quiven

template <>
struct std::hash<quiven::DriverPort> {
    size_t operator()(const quiven::DriverPort& p) const noexcept;
};
