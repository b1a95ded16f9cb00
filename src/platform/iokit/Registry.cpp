// Registry entries: properties (own, searched up or down, set through the driver), names, ids,
// parents, children and iterators over the planes.
#include "platform/iokit/DriverLink.h"
#include "platform/iokit/HandleTable.h"
#include "platform/iokit/IOKit.h"

#include <cstring>
#include <deque>
#include <vector>

namespace platform::iokit {

using nlohmann::json;

std::optional<Property> IORegistryEntryCreateCFProperty(io_registry_entry_t entry, std::string_view key)
{
    auto ref = entryRef(entry);
    if (!ref)
        return std::nullopt;
    return ref->link->findProperty(ref->id, std::string(key), false);
}

namespace {

std::optional<Property> searchDown(DriverLink& link, uint64_t id, const std::string& key)
{
    auto e = link.entry(id);
    if (!e)
        return std::nullopt;
    if (auto it = e->props.find(key); it != e->props.end())
        return *it;
    for (uint64_t child : e->children)
        if (auto v = searchDown(link, child, key))
            return v;
    return std::nullopt;
}

}  // namespace

std::optional<Property> IORegistryEntrySearchCFProperty(io_registry_entry_t entry, const char* plane,
                                                        std::string_view key, IOOptionBits options)
{
    auto ref = entryRef(entry);
    if (!ref)
        return std::nullopt;
    std::string k(key);
    const bool recursive = (options & kIORegistryIterateRecursively) != 0;
    // Up through the parents: the value is looked up in place, without copying the entries.
    if (!recursive || (options & kIORegistryIterateParents))
        return ref->link->findProperty(ref->id, k, recursive);
    auto e = ref->link->entry(ref->id);
    if (!e)
        return std::nullopt;
    if (auto it = e->props.find(k); it != e->props.end())
        return *it;
    for (uint64_t child : e->children)
        if (auto v = searchDown(*ref->link, child, k))
            return v;
    return std::nullopt;
}

kern_return_t IORegistryEntrySetCFProperty(io_registry_entry_t entry, std::string_view key, const Property& value)
{
    auto ref = entryRef(entry);
    if (!ref)
        return kIOReturnBadArgument;
    json reply = ref->link->control({{"op", "setProperty"}, {"id", ref->id}, {"key", key}, {"value", value}});
    return reply.value("result", static_cast<int32_t>(kIOReturnNotReady));
}

kern_return_t IORegistryEntryGetName(io_registry_entry_t entry, io_name_t name)
{
    auto ref = entryRef(entry);
    if (!ref || !name)
        return kIOReturnBadArgument;
    auto e = ref->link->entry(ref->id);
    if (!e)
        return kIOReturnNotFound;
    std::memset(name, 0, sizeof(io_name_t));
    std::strncpy(name, e->name.c_str(), sizeof(io_name_t) - 1);
    return kIOReturnSuccess;
}

kern_return_t IORegistryEntryGetRegistryEntryID(io_registry_entry_t entry, uint64_t* id)
{
    auto ref = entryRef(entry);
    if (!ref || !id)
        return kIOReturnBadArgument;
    *id = ref->id;
    return kIOReturnSuccess;
}

kern_return_t IORegistryEntryGetParentEntry(io_registry_entry_t entry, const char* plane, io_registry_entry_t* parent)
{
    auto ref = entryRef(entry);
    if (!ref || !parent)
        return kIOReturnBadArgument;
    auto e = ref->link->entry(ref->id);
    if (!e || !e->parent)
        return kIOReturnNotFound;
    std::lock_guard l(handles().m);
    *parent = entryHandleLocked(handles(), ref->link, e->parent);
    return kIOReturnSuccess;
}

kern_return_t IORegistryEntryGetChildIterator(io_registry_entry_t entry, const char* plane, io_iterator_t* iterator)
{
    auto ref = entryRef(entry);
    if (!ref || !iterator)
        return kIOReturnBadArgument;
    auto e = ref->link->entry(ref->id);
    if (!e)
        return kIOReturnNotFound;
    *iterator = makeIterator(ref->link, {e->children.begin(), e->children.end()});
    return kIOReturnSuccess;
}

kern_return_t IORegistryEntryCreateIterator(io_registry_entry_t entry, const char* plane, IOOptionBits options,
                                            io_iterator_t* iterator)
{
    auto ref = entryRef(entry);
    if (!ref || !iterator)
        return kIOReturnBadArgument;
    std::deque<uint64_t> items;
    if (options & kIORegistryIterateParents) {
        for (auto e = ref->link->entry(ref->id); e && e->parent; e = ref->link->entry(e->parent))
            items.push_back(e->parent);
    } else {
        std::vector<uint64_t> stack;
        if (auto e = ref->link->entry(ref->id))
            stack.assign(e->children.rbegin(), e->children.rend());
        while (!stack.empty()) {
            uint64_t id = stack.back();
            stack.pop_back();
            items.push_back(id);
            if (options & kIORegistryIterateRecursively)
                if (auto e = ref->link->entry(id))
                    stack.insert(stack.end(), e->children.rbegin(), e->children.rend());
        }
    }
    *iterator = makeIterator(ref->link, std::move(items));
    return kIOReturnSuccess;
}

}  // namespace platform::iokit
