/*
 * Decides from the registry whether another device hangs behind a port. It climbs three parents
 * from the port to a bridge, checks the bridge's PCI ids, and then searches the subtrees of the
 * bridge's siblings for a foreign PCI device or a USB port in use. The first such find answers
 * true, while a registry call that fails never counts as a find. Handles are owned by a small
 * scope guard, so the many early returns release what was obtained.
 */
#include "foundation/iokit/IOKitHelpers.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace quiven {

namespace {

constexpr uint32_t kBridgeVendor = 0x8086;
constexpr uint32_t kBridgeDevice = 0x15EF;
constexpr uint32_t kOwnUsbDevice = 0x15F0;

// Releases the handle when it goes out of scope.
struct Held {
    // Zero means nothing is held. Registry calls write straight into this field, which is right
    // only while it is zero, as an overwritten handle would not be released.
    iok::io_object_t h = 0;
    Held() = default;
    explicit Held(iok::io_object_t o) : h(o) {}
    // A copy would release the same handle a second time.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held()
    {
        if (h)
            iok::IOObjectRelease(h);
    }
};

bool hasPciIds(iok::io_registry_entry_t entry, uint32_t vendor, uint32_t device)
{
    auto v = dataAsUInt32(iok::IORegistryEntryCreateCFProperty(entry, "vendor-id"));
    auto d = dataAsUInt32(iok::IORegistryEntryCreateCFProperty(entry, "device-id"));
    // A missing or malformed id counts as no match.
    return v && d && *v == vendor && *d == device;
}

// Something that is not the device's own USB controller, or a USB port in use.
bool showsAnotherDevice(iok::io_registry_entry_t entry)
{
    if (iok::IOObjectConformsTo(entry, "IOPCIDevice")) {
        auto v = dataAsUInt32(iok::IORegistryEntryCreateCFProperty(entry, "vendor-id"));
        auto d = dataAsUInt32(iok::IORegistryEntryCreateCFProperty(entry, "device-id"));
        // With vendor 0x8086, device 0x15F0 is passed over and any other device id counts. An
        // entry whose ids cannot be read proves nothing and is not counted.
        if (v && d && !(*v == kBridgeVendor && *d == kOwnUsbDevice))
            return true;
    }
    if (iok::IOObjectConformsTo(entry, "AppleUSBHostPort")) {
        auto status = iok::IORegistryEntryCreateCFProperty(entry, "port-status");
        if (status && status->is_number() && status->get<double>() != 0)
            return true;
    }
    return false;
}

bool subtreeShowsAnotherDevice(iok::io_registry_entry_t sibling)
{
    iok::io_iterator_t it = 0;
    if (iok::IORegistryEntryCreateIterator(sibling, iok::kIOServicePlane, iok::kIORegistryIterateRecursively, &it) !=
        iok::kIOReturnSuccess)
        return false;
    Held iterator(it);
    while (iok::io_object_t o = iok::IOIteratorNext(it)) {
        // Takes ownership in each turn, so the entry is released on the early return as well.
        Held entry(o);
        if (showsAnotherDevice(o))
            return true;
    }
    return false;
}

}  // namespace

bool isPortDaisyChained(iok::io_registry_entry_t service)
{
    iok::io_name_t name{};
    if (iok::IORegistryEntryGetName(service, name) != iok::kIOReturnSuccess || std::strcmp(name, "quivenPort") != 0)
        return false;
    Held up1, up2, bridge;
    // Each step needs the handle from the one before, and the || chain stops at the first failure.
    if (iok::IORegistryEntryGetParentEntry(service, iok::kIOServicePlane, &up1.h) != iok::kIOReturnSuccess ||
        iok::IORegistryEntryGetParentEntry(up1.h, iok::kIOServicePlane, &up2.h) != iok::kIOReturnSuccess ||
        iok::IORegistryEntryGetParentEntry(up2.h, iok::kIOServicePlane, &bridge.h) != iok::kIOReturnSuccess)
        return false;
    if (!hasPciIds(bridge.h, kBridgeVendor, kBridgeDevice))
        return false;
    // The registry entry ID identifies the bridge among its parent's children, whichever handle
    // was used to reach it.
    uint64_t bridgeId = 0;
    Held parent, children;
    if (iok::IORegistryEntryGetRegistryEntryID(bridge.h, &bridgeId) != iok::kIOReturnSuccess ||
        iok::IORegistryEntryGetParentEntry(bridge.h, iok::kIOServicePlane, &parent.h) != iok::kIOReturnSuccess ||
        iok::IORegistryEntryGetChildIterator(parent.h, iok::kIOServicePlane, &children.h) != iok::kIOReturnSuccess)
        return false;
    while (iok::io_object_t o = iok::IOIteratorNext(children.h)) {
        Held child(o);
        uint64_t id = 0;
        // Without its ID this child cannot be told apart from the bridge, so the search gives up.
        if (iok::IORegistryEntryGetRegistryEntryID(o, &id) != iok::kIOReturnSuccess)
            return false;
        // The bridge's own subtree contains the port that was asked about and says nothing of
        // other devices.
        if (id == bridgeId)
            continue;
        if (subtreeShowsAnotherDevice(o))
            return true;
    }
    return false;
}

}  // namespace quiven
