// Matching dictionaries and the lookup of services by them.
#include "platform/iokit/ServiceMatching.h"

#include "platform/iokit/HandleTable.h"

#include <algorithm>

namespace platform::iokit {

bool conforms(const RegistryEntry& e, const std::string& className)
{
    return std::find(e.classes.begin(), e.classes.end(), className) != e.classes.end();
}

// Keys other than these two are ignored, so an object with neither of them matches every entry.
bool matches(const RegistryEntry& e, const Matching& m)
{
    if (!m.is_object())
        return false;
    if (auto c = m.find("IOProviderClass"); c != m.end() && c->is_string() && !conforms(e, c->get<std::string>()))
        return false;
    if (auto p = m.find("IOPropertyMatch"); p != m.end() && p->is_object()) {
        for (auto& [k, v] : p->items())
            if (!e.props.contains(k) || e.props[k] != v)
                return false;
    }
    return true;
}

std::deque<uint64_t> matchingIds(const std::shared_ptr<DriverLink>& link, const Matching& matching)
{
    std::deque<uint64_t> out;
    std::string cls = matching.is_object() ? matching.value("IOProviderClass", "IOService") : "IOService";
    // The class narrows the candidates first, and the rest of the dictionary is then checked entry
    // by entry.
    auto ids = link->entriesConformingTo(cls);
    // A match by class alone (the usual one) is every entry of the class; no entry is read again.
    if (matching.is_object() && matching.size() == 1 && matching.contains("IOProviderClass") &&
        matching["IOProviderClass"].is_string())
        return std::deque<uint64_t>(ids.begin(), ids.end());
    for (uint64_t id : ids) {
        // An entry removed since the ids were listed cannot be read and is left out.
        if (link->readEntry(id, [&](const RegistryEntry& e) { return matches(e, matching); }).value_or(false))
            out.push_back(id);
    }
    return out;
}

Matching IOServiceMatching(const char* className)
{
    // A null name becomes an empty class, which IOServiceAddMatchingNotification refuses.
    return Matching{{"IOProviderClass", className ? className : ""}};
}

kern_return_t IOServiceGetMatchingServices(mach_port_t mainPort, Matching matching, io_iterator_t* existing)
{
    if (!existing)
        return kIOReturnBadArgument;
    *existing = 0;
    auto link = linkForMainPort(mainPort);
    // Only a missing link is an error; when no service matches, the call succeeds with an empty
    // iterator.
    if (!link)
        return kIOReturnNotReady;
    *existing = makeIterator(link, matchingIds(link, matching));
    return kIOReturnSuccess;
}

io_service_t IOServiceGetMatchingService(mach_port_t mainPort, Matching matching)
{
    auto link = linkForMainPort(mainPort);
    if (!link)
        return 0;
    // The first match in the link's order wins. A result of 0 means either no link or no match.
    auto ids = matchingIds(link, matching);
    if (ids.empty())
        return 0;
    std::lock_guard l(handles().m);
    return entryHandleLocked(handles(), link, ids.front());
}

io_registry_entry_t IORegistryGetRootEntry(mach_port_t mainPort)
{
    auto link = linkForMainPort(mainPort);
    // A root id of 0 means the link has no root entry to hand out.
    if (!link || !link->rootId())
        return 0;
    std::lock_guard l(handles().m);
    return entryHandleLocked(handles(), link, link->rootId());
}

}  // namespace platform::iokit
