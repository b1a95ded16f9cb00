/*
 * Answers both questions from the IOKit registry: one by looking up service classes, the other by
 * walking controllers and reading the name of each one's parent. Objects obtained on the way are
 * released here, on a match as well as on a miss. Nothing is cached, so each call sees the
 * registry as it is then.
 */
#include "foundation/driverchecks/DriverChecks.h"

#include "platform/iokit/IOKit.h"

#include <nlohmann/json.hpp>

#include <string>

namespace quiven {

namespace iok = platform::iokit;

bool isDriverLoaded()
{
    bool found = false;
    for (const char* cls : {"quivenPort", "quivenDriver", "quivenWatchdog"}) {
        if (iok::io_service_t s = iok::IOServiceGetMatchingService(iok::kIOMainPortDefault, iok::IOServiceMatching(cls))) {
            found = true;
            iok::IOObjectRelease(s);
        }
    }
    return found;
}

bool isAppleNVMeDriverActive(std::string_view pciVendorId)
{
    iok::io_iterator_t it = 0;
    if (iok::IOServiceGetMatchingServices(iok::kIOMainPortDefault, iok::IOServiceMatching("IONVMeController"), &it) !=
        iok::kIOReturnSuccess)
        return false;
    // The vendor id "1e5d" gives "pci1e5d"; what follows it in the parent's name, such as a device
    // id, does not matter.
    const std::string prefix = "pci" + std::string(pciVendorId);
    bool active = false;
    // A match ends the loop only after the current service and its parent are released.
    while (!active) {
        iok::io_service_t service = iok::IOIteratorNext(it);
        if (!service)
            break;
        iok::io_registry_entry_t parent = 0;
        if (iok::IORegistryEntryGetParentEntry(service, iok::kIOServicePlane, &parent) == iok::kIOReturnSuccess) {
            char name[256] = {};
            if (iok::IORegistryEntryGetName(parent, name) == iok::kIOReturnSuccess)
                active = std::string_view(name).starts_with(prefix);
            iok::IOObjectRelease(parent);
        }
        iok::IOObjectRelease(service);
    }
    iok::IOObjectRelease(it);
    return active;
}

}  // namespace quiven
