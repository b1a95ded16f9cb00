// Whether the storage driver runs, and whether one of the maker's devices is driven by the
// platform's own NVMe driver instead. IOKit failures count as nothing found.
#pragma once

#include <string_view>

namespace quiven {

// The PCI vendor id of the maker's devices, four lowercase hexadecimal digits (the build setting
// QUIVEN_PCI_VENDOR_ID; the stand-in driver's devices carry the same default).
#ifndef QUIVEN_PCI_VENDOR_ID
#define QUIVEN_PCI_VENDOR_ID "1e5d"
#endif
inline constexpr std::string_view kMakerPciVendorId = QUIVEN_PCI_VENDOR_ID;

// True when a "quivenPort", "quivenDriver" or "quivenWatchdog" service is registered (all three
// are looked up).
bool isDriverLoaded();

// True when an "IONVMeController" hangs from a PCI entry named "pci" followed by the vendor id.
bool isAppleNVMeDriverActive(std::string_view pciVendorId = kMakerPciVendorId);

}  // namespace quiven
