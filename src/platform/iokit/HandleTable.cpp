/*
 * Creates, finds, counts and removes the objects behind 32-bit handles, all in one table for the
 * process. An entry handle is shared: entryHandleLocked finds it by link and id in a second map
 * and raises its count, so the two maps must change together. releaseLocked lowers a count and, at
 * zero, destroyLocked removes the object from both. The Locked functions rely on the caller's
 * lock, while entryRef and makeIterator take it themselves.
 */
#include "platform/iokit/HandleTable.h"

namespace platform::iokit {

HandleTable& handles()
{
    static HandleTable* s = new HandleTable();  // lives past static destruction: queues may still call in
    return *s;
}

uint32_t newHandle(HandleTable& s, Object o)
{
    uint32_t h = s.next++;
    s.objects.emplace(h, std::move(o));
    return h;
}

uint32_t entryHandleLocked(HandleTable& s, const std::shared_ptr<DriverLink>& link, uint64_t id)
{
    auto key = std::make_pair(link.get(), id);
    if (auto it = s.entryHandles.find(key); it != s.entryHandles.end()) {
        s.objects.at(it->second).refs++;
        return it->second;
    }
    Object o;
    o.kind = Kind::Entry;
    o.link = link;
    o.entryId = id;
    uint32_t h = newHandle(s, std::move(o));
    s.entryHandles[key] = h;
    return h;
}

namespace {

void destroyLocked(HandleTable& s, uint32_t handle)
{
    auto it = s.objects.find(handle);
    if (it == s.objects.end())
        return;
    Object o = std::move(it->second);
    s.objects.erase(it);
    if (o.kind == Kind::Entry)
        s.entryHandles.erase({o.link.get(), o.entryId});
    // An interest notification holds a reference on its service, so this release may destroy that
    // entry too. The object was moved out and erased first, so nothing here still points into the
    // map.
    if (o.kind == Kind::Interest && o.service)
        releaseLocked(s, o.service);
}

}  // namespace

void releaseLocked(HandleTable& s, uint32_t handle)
{
    auto it = s.objects.find(handle);
    if (it == s.objects.end())
        return;
    if (--it->second.refs == 0)
        destroyLocked(s, handle);
}

Object* findLocked(HandleTable& s, uint32_t handle, std::optional<Kind> kind)
{
    auto it = s.objects.find(handle);
    if (it == s.objects.end() || (kind && it->second.kind != *kind))
        return nullptr;
    return &it->second;
}

std::optional<EntryRef> entryRef(io_object_t handle)
{
    std::lock_guard l(handles().m);
    Object* o = findLocked(handles(), handle);
    if (!o || o->kind != Kind::Entry)
        return std::nullopt;
    return EntryRef{o->link, o->entryId};
}

uint32_t makeIterator(const std::shared_ptr<DriverLink>& link, std::deque<uint64_t> items)
{
    std::lock_guard l(handles().m);
    Object o;
    o.kind = Kind::Iterator;
    o.link = link;
    o.items = std::move(items);
    return newHandle(handles(), std::move(o));
}

}  // namespace platform::iokit
