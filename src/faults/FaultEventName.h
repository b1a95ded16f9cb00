// The fault events this system knows by name. A fault record keeps its event as text, so that an
// event the device invents later survives; these are the names the application acts on.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace quiven {

enum class FaultEventName {
    ns_faulty,
    ns_unseal,
    ssd_orphan,
    host_bad_cabling,
    host_port_init,
    host_port_tbt,
    host_port_training,
    host_mac_driver,
    host_mac_driver_legacy,
    host_register_device,
};

// "ns.faulty", "host.port_training", ...
std::string_view rawValue(FaultEventName event);
// The case whose raw value is exactly the text (letter case counts); none for any other text.
std::optional<FaultEventName> faultEventNameFromRawValue(std::string_view text);

// The events of the host's port and cabling checks: host_port_tbt, host_port_init,
// host_bad_cabling, host_port_training. Built once, on first use from any thread.
const std::vector<FaultEventName>& hostPortEvents();

}  // namespace quiven
