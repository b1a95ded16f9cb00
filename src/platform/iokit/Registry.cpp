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
    // The last argument keeps the lookup to the entry itself; IORegistryEntrySearchCFProperty
    // passes true to go up through the parents.
    return ref->link->findProperty(ref->id, std::string(key), false);
}

namespace {

// The entry's own value of the key, else its children to search next; only these are copied.
struct Found {
    std::optional<Property> value;
    std::vector<uint64_t> children;
};

// An empty result means the entry does not exist, which differs from an entry that lacks the key:
// that one gives a Found with no value and its children.
std::optional<Found> ownValue(const DriverLink& link, uint64_t id, const std::string& key)
{
    return link.readEntry(id, [&](const RegistryEntry& e) {
        if (auto it = e.props.find(key); it != e.props.end())
            return Found{*it, {}};
        return Found{std::nullopt, e.children};
    });
}

// Depth first, the entry before its children. If child A has a grandchild with the key and the
// next child B has the key itself, the grandchild's value wins, because A's whole subtree is
// searched before B.
std::optional<Property> searchDown(const DriverLink& link, uint64_t id, const std::string& key)
{
    auto e = ownValue(link, id, key);
    if (!e)
        return std::nullopt;
    if (e->value)
        return e->value;
    // The read of the parent has ended by now, so readEntry calls do not nest. A child removed in
    // the meantime gives no value and the search goes on with the next one.
    for (uint64_t child : e->children)
        if (auto v = searchDown(link, child, key))
            return v;
    return std::nullopt;
}

// A missing entry looks the same as one without children, which lets the iterator below pass over
// entries that disappear during its walk.
std::vector<uint64_t> childrenOf(const DriverLink& link, uint64_t id)
{
    return link.readEntry(id, [](const RegistryEntry& e) { return e.children; }).value_or(std::vector<uint64_t>{});
}

}  // namespace

std::optional<Property> IORegistryEntrySearchCFProperty(io_registry_entry_t entry, const char* plane,
                                                        std::string_view key, IOOptionBits options)
{
    auto ref = entryRef(entry);
    if (!ref)
        return std::nullopt;
    std::string k(key);
    // The recursive flag decides first: without it only the entry itself is searched, even if the
    // parents flag is set. With both flags the search goes up, and with the recursive flag alone
    // it goes down.
    const bool recursive = (options & kIORegistryIterateRecursively) != 0;
    // Up through the parents: the value is looked up in place, without copying the entries.
    if (!recursive || (options & kIORegistryIterateParents))
        return ref->link->findProperty(ref->id, k, recursive);
    return searchDown(*ref->link, ref->id, k);
}

kern_return_t IORegistryEntrySetCFProperty(io_registry_entry_t entry, std::string_view key, const Property& value)
{
    auto ref = entryRef(entry);
    if (!ref)
        return kIOReturnBadArgument;
    // The change is requested from the driver and nothing is written locally. A reply without a
    // "result" field is reported as kIOReturnNotReady.
    json reply = ref->link->control({{"op", "setProperty"}, {"id", ref->id}, {"key", key}, {"value", value}});
    return reply.value("result", static_cast<int32_t>(kIOReturnNotReady));
}

kern_return_t IORegistryEntryGetName(io_registry_entry_t entry, io_name_t name)
{
    auto ref = entryRef(entry);
    if (!ref || !name)
        return kIOReturnBadArgument;
    auto found = ref->link->readEntry(ref->id, [&](const RegistryEntry& e) {
        // The name is copied inside the callback, while the entry can be read. Clearing the buffer
        // and copying at most one byte less than its size keeps it terminated, so a longer name is
        // cut. The caller must provide a full io_name_t, since all of it is written.
        std::memset(name, 0, sizeof(io_name_t));
        std::strncpy(name, e.name.c_str(), sizeof(io_name_t) - 1);
        return true;
    });
    if (!found)
        return kIOReturnNotFound;
    return kIOReturnSuccess;
}

kern_return_t IORegistryEntryGetPath(io_registry_entry_t entry, const char* plane, io_string_t path)
{
    auto ref = entryRef(entry);
    if (!ref || !plane || !path)
        return kIOReturnBadArgument;
    auto below = ref->link->entryPath(ref->id);
    if (!below)
        return kIOReturnNotFound;
    // The plane only forms the prefix: for the plane "IOService", an entry with an empty path
    // gives "IOService:/".
    std::string full = std::string(plane) + ":" + (below->empty() ? "/" : *below);
    // Equal size is refused too, since one byte is needed for the terminator. A path that is too
    // long is an error and is not cut as names are, and the caller's buffer is left untouched.
    if (full.size() >= sizeof(io_string_t))
        return kIOReturnBadArgument;
    std::memset(path, 0, sizeof(io_string_t));
    std::memcpy(path, full.data(), full.size());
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
    // Id 0 stands for no parent, so a root entry and an entry that no longer exists both end in
    // kIOReturnNotFound.
    const uint64_t parentId = ref->link->readEntry(ref->id, [](const RegistryEntry& e) { return e.parent; }).value_or(0);
    if (!parentId)
        return kIOReturnNotFound;
    std::lock_guard l(handles().m);
    *parent = entryHandleLocked(handles(), ref->link, parentId);
    return kIOReturnSuccess;
}

kern_return_t IORegistryEntryGetChildIterator(io_registry_entry_t entry, const char* plane, io_iterator_t* iterator)
{
    auto ref = entryRef(entry);
    if (!ref || !iterator)
        return kIOReturnBadArgument;
    // The ids are copied, so the iterator walks the children as they were at this call. An entry
    // without children gives an empty iterator, while a missing entry is an error.
    auto children = ref->link->readEntry(ref->id, [](const RegistryEntry& e) { return e.children; });
    if (!children)
        return kIOReturnNotFound;
    *iterator = makeIterator(ref->link, {children->begin(), children->end()});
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
        auto parentOf = [&](uint64_t id) {
            return ref->link->readEntry(id, [](const RegistryEntry& e) { return e.parent; }).value_or(0);
        };
        // Goes from the nearest parent up to the root, with or without the recursive flag. The
        // walk stops at id 0, which parentOf also returns for an entry that has gone.
        for (uint64_t p = parentOf(ref->id); p; p = parentOf(p))
            items.push_back(p);
    } else {
        std::vector<uint64_t> stack;
        {
            auto children = childrenOf(*ref->link, ref->id);
            // Children are pushed in reverse so that the first one is popped first. With children
            // A and B, and A1 below A, the stack goes from B, A to B, A1, and the items come out
            // as A, A1, B. The starting entry itself is not listed.
            stack.assign(children.rbegin(), children.rend());
        }
        while (!stack.empty()) {
            uint64_t id = stack.back();
            stack.pop_back();
            items.push_back(id);
            // Without the flag nothing more is pushed, so the items are just the direct children.
            if (options & kIORegistryIterateRecursively) {
                auto children = childrenOf(*ref->link, id);
                stack.insert(stack.end(), children.rbegin(), children.rend());
            }
        }
    }
    *iterator = makeIterator(ref->link, std::move(items));
    return kIOReturnSuccess;
}

}  // namespace platform::iokit
