/*
 * Small registry helpers shared by the code that watches and reads services: installing a pair of
 * notifications, searching upwards for a property, emptying an iterator and decoding a number from
 * bytes. They keep no state, and the iterators they work on belong to the caller.
 */
#include "foundation/host/AppLog.h"
#include "foundation/iokit/IOKitHelpers.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quiven {

void addIOServiceNotifications(const char* className, iok::IONotificationPortRef port,
                               iok::IOServiceMatchingCallback published, iok::io_iterator_t* publishedIterator,
                               iok::IOServiceMatchingCallback terminated, iok::io_iterator_t* terminatedIterator,
                               void* refcon)
{
    if (iok::IOServiceAddMatchingNotification(port, iok::kIOPublishNotification, iok::IOServiceMatching(className),
                                              published, refcon, publishedIterator) != iok::kIOReturnSuccess) {
        appLog().log(fmt::format("failed to install publish notification for {}", className));
        return;
    }
    // Each installation consumes its own matching dictionary.
    if (iok::IOServiceAddMatchingNotification(port, iok::kIOTerminatedNotification, iok::IOServiceMatching(className),
                                              terminated, refcon, terminatedIterator) != iok::kIOReturnSuccess) {
        appLog().log(fmt::format("failed to install terminated notification for {}", className));
        return;
    }
    // Both iterators are filled by now. Each callback has to take every object from its iterator,
    // as drainIterator does, because IOKit sends no further notification until the iterator has
    // been emptied.
    published(refcon, *publishedIterator);
    terminated(refcon, *terminatedIterator);
}

std::optional<iok::Property> searchIORegistryProperty(iok::io_registry_entry_t service, const char* key)
{
    // The parents flag turns the search upwards, and the recursive flag carries it past the
    // immediate parent.
    return iok::IORegistryEntrySearchCFProperty(service, iok::kIOServicePlane, key,
                                                iok::kIORegistryIterateRecursively | iok::kIORegistryIterateParents);
}

void drainIterator(iok::io_iterator_t iterator)
{
    // A zero object marks the end. The iterator itself is not released here.
    while (iok::io_object_t o = iok::IOIteratorNext(iterator))
        iok::IOObjectRelease(o);
}

std::optional<uint32_t> dataAsUInt32(const std::optional<iok::Property>& value)
{
    if (!value || !value->is_binary() || value->get_binary().size() < 4)
        return std::nullopt;
    const auto& b = value->get_binary();
    // The bytes 86 80 00 00 (hexadecimal) give 0x8086, and bytes after the fourth are ignored.
    // Widening before the shift matters: a byte would otherwise become a signed int, and 0x80 or
    // more shifted by 24 would not fit in it.
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace quiven
