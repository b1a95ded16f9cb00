// Registry entries beside the storage driver's own: the host's platform expert, the PCI ancestry
// of a port (the daisy-chain fixtures) and controllers that the platform's NVMe driver took.
#pragma once

#include "sim/model/Model.h"
#include "sim/server/Simulator.h"

#include <string>
#include <vector>

namespace sim {

// The platform expert of a host: this machine's model, serial number and UUID unless the
// scenario says otherwise (other hosts get a UUID of their own and no serial number).
ViewEntry platformExpertEntry(const Host& host, bool self);

// Appends the PCI entries between a device entry and one of its ports, as the connection's "pci"
// object describes them, and returns the key the port hangs from (the device's when none).
std::string addPciAncestry(std::vector<ViewEntry>& view, const std::string& deviceKey, const Device& device,
                           const Controller& controller);

// Appends a PCI function named "pci" + vendor id + "," + device id under the root with an
// "IONVMeController" below it: the controller as the platform's NVMe driver sees it.
void addPlatformNvmeController(std::vector<ViewEntry>& view, const Device& device, const Controller& controller);

// "vendor-id" / "device-id" as the registry carries them: four bytes, little-endian.
nlohmann::json pciIdData(uint32_t id);

}  // namespace sim
