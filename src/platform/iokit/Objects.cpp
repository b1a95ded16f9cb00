// Retain, release and class of handles, iteration, and entry handles for the other stand-ins.
#include "platform/iokit/DriverLink.h"
#include "platform/iokit/HandleTable.h"
#include "platform/iokit/IOKit.h"
#include "platform/iokit/ServiceMatching.h"

namespace platform::iokit {

kern_return_t IOObjectRetain(io_object_t object)
{
    std::lock_guard l(handles().m);
    Object* o = findLocked(handles(), object);
    if (!o)
        return kIOReturnBadArgument;
    // The count belongs to the handle, not to the registry entry behind it.
    o->refs++;
    return kIOReturnSuccess;
}

kern_return_t IOObjectRelease(io_object_t object)
{
    // One lock covers both the check and the release, so the handle cannot vanish between them.
    std::lock_guard l(handles().m);
    if (!findLocked(handles(), object))
        return kIOReturnBadArgument;
    releaseLocked(handles(), object);
    return kIOReturnSuccess;
}

uint32_t IOObjectGetUserRetainCount(io_object_t object)
{
    std::lock_guard l(handles().m);
    Object* o = findLocked(handles(), object);
    return o ? o->refs : 0;
}

// The first name in the entry's class list is taken as its own class. An unknown handle, an entry
// no longer in the link and an empty class list all give an empty string.
std::string IOObjectGetClass(io_object_t object)
{
    auto ref = entryRef(object);
    if (!ref)
        return {};
    auto cls = ref->link->readEntry(
        ref->id, [](const RegistryEntry& e) { return e.classes.empty() ? std::string{} : e.classes.front(); });
    return cls.value_or(std::string{});
}

bool IOObjectConformsTo(io_object_t object, const char* className)
{
    auto ref = entryRef(object);
    if (!ref || !className)
        return false;
    return ref->link->readEntry(ref->id, [&](const RegistryEntry& e) { return conforms(e, className); }).value_or(false);
}

io_object_t IOIteratorNext(io_iterator_t iterator)
{
    HandleTable& s = handles();
    std::lock_guard l(s.m);
    Object* it = findLocked(s, iterator, Kind::Iterator);
    if (!it)
        return 0;
    // Entries that went away are handed out before the others. Each carries its own link, because
    // it need not come from the link the iterator holds now.
    if (!it->goneItems.empty()) {
        auto [link, id] = std::move(it->goneItems.front());
        it->goneItems.pop_front();
        return entryHandleLocked(s, link, id);
    }
    // Reaching the end arms the iterator: as in IOKit, a matching notification fires again only
    // after its iterator has been drained. With two items, the first two calls return handles and
    // the third arms it and returns 0.
    if (it->items.empty()) {
        it->armed = true;
        return 0;
    }
    uint64_t id = it->items.front();
    it->items.pop_front();
    // The link is copied first because entryHandleLocked works on the same table that it points
    // into.
    auto link = it->link;
    return entryHandleLocked(s, link, id);
}

io_object_t IOHandleForEntry(const std::shared_ptr<DriverLink>& link, uint64_t id)
{
    // The registry is asked before the handle lock is taken, so the two are not nested here.
    if (!link || !link->hasEntry(id))
        return 0;
    std::lock_guard l(handles().m);
    return entryHandleLocked(handles(), link, id);
}

// The reverse of IOHandleForEntry. The returned pair shares ownership of the link, so it stays
// usable after the handle is released.
std::optional<std::pair<std::shared_ptr<DriverLink>, uint64_t>> IOEntryForHandle(io_object_t handle)
{
    auto ref = entryRef(handle);
    if (!ref)
        return std::nullopt;
    return std::make_pair(ref->link, ref->id);
}

}  // namespace platform::iokit
