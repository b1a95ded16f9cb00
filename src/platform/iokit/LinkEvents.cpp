/*
 * Turns driver events, and the loss or replacement of a link, into pending ids and posted
 * callbacks for the notification objects in the handle table. Each path scans the table for
 * objects on the link concerned, queues entry ids on matching iterators and leaves the callbacks
 * to blocks posted on the object's port. Those blocks look the handle up again, so a notification
 * released in the meantime stays silent. onLinkEvent takes the table's lock itself, so it must not
 * be called with that lock held.
 */
#include "platform/iokit/LinkEvents.h"

#include "platform/iokit/DriverLink.h"
#include "platform/iokit/HandleTable.h"
#include "platform/iokit/ServiceMatching.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace platform::iokit {

using nlohmann::json;

namespace {

// Runs a matching callback if its iterator still exists when the block runs.
void scheduleMatchingLocked(HandleTable& s, uint32_t iterator, Object& it)
{
    // Disarming here gives one callback per drain: if three services arrive before the client
    // empties the iterator, the first posts a block and the other two only join the queue.
    it.armed = false;
    auto cb = it.matchingCallback;
    void* refcon = it.refcon;
    postLocked(it.port, [iterator, cb, refcon] {
        {
            // The lock covers only the lookup and is released before the callback, which may
            // itself call functions that take it.
            std::lock_guard l(handles().m);
            if (!findLocked(handles(), iterator, Kind::Iterator))
                return;
        }
        cb(refcon, iterator);
    });
}

// Delivers an interest message if the notification still exists when the block runs.
void postInterestLocked(uint32_t notification, const Object& o, uint32_t type, uint64_t arg)
{
    // Copied now because the object may be gone from the table by the time the block runs.
    auto cb = o.interestCallback;
    void* refcon = o.refcon;
    uint32_t service = o.service;
    postLocked(o.port, [=] {
        {
            std::lock_guard g(handles().m);
            if (!findLocked(handles(), notification, Kind::Interest))
                return;
        }
        // The argument is an integer carried in the pointer, not an address to dereference.
        cb(refcon, service, type, reinterpret_cast<void*>(static_cast<uintptr_t>(arg)));
    });
}

}  // namespace

void withdrawLinkLocked(const std::shared_ptr<DriverLink>& link)
{
    if (!link || !link->markWithdrawn())
        return;
    HandleTable& s = handles();
    const std::vector<uint64_t> linked = link->entriesConformingTo("IOService");
    std::map<std::string, std::vector<uint64_t>> byClass;
    for (auto& [h, o] : s.objects) {
        if (o.link != link)
            continue;
        if (o.kind == Kind::Iterator && o.notification && o.terminateKind) {
            // The ids are looked up once per class and shared by the iterators that watch it.
            auto [at, made] = byClass.try_emplace(o.className);
            if (made)
                at->second = link->entriesConformingTo(o.className);
            // Each id is stored with its link because adoptDefaultLinkLocked may move the iterator
            // to another link before the client takes it.
            for (uint64_t id : at->second)
                o.goneItems.emplace_back(link, id);
            if (o.armed && !at->second.empty())
                scheduleMatchingLocked(s, h, o);
        } else if (o.kind == Kind::Iterator && o.notification) {
            // Published services not yet taken are gone with their link.
            o.items.clear();
        } else if (o.kind == Kind::Interest &&
                   std::find(linked.begin(), linked.end(), o.entryId) != linked.end()) {
            postInterestLocked(h, o, kIOMessageServiceIsTerminated, 0);
        }
    }
}

void adoptDefaultLinkLocked(const std::shared_ptr<DriverLink>& link)
{
    HandleTable& s = handles();
    // This must come before the loop below: withdrawal finds objects by their current link, and
    // the loop repoints them.
    if (s.defaultLink && s.defaultLink != link && !s.defaultLink->isUp())
        withdrawLinkLocked(s.defaultLink);
    s.defaultLink = link;
    std::map<std::string, std::deque<uint64_t>> byClass;
    for (auto& [h, o] : s.objects) {
        // Interest objects that pass this test match neither branch, so they stay on their old
        // link.
        if (!o.port || !o.port->followsDefault || o.port->dead || o.link == link)
            continue;
        if (o.kind == Kind::MachPort) {
            o.link = link;
            o.port->link = link;
        } else if (o.kind == Kind::Iterator && o.notification) {
            // Terminations not yet taken keep the link they came from.
            if (o.terminateKind && o.link)
                for (uint64_t id : o.items)
                    o.goneItems.emplace_back(o.link, id);
            o.items.clear();
            o.link = link;
            // A terminate iterator takes nothing from the new link's present services; it waits
            // for later events.
            if (o.terminateKind)
                continue;
            auto [at, made] = byClass.try_emplace(o.className);
            if (made)
                at->second = matchingIds(link, Matching{{"IOProviderClass", o.className}});
            o.items = at->second;
            if (o.armed && !o.items.empty())
                scheduleMatchingLocked(s, h, o);
        }
    }
}

void onLinkEvent(DriverLink* link, const json& event)
{
    const std::string kind = event.value("kind", "");
    if (kind != "publish" && kind != "terminate" && kind != "interest")
        return;
    // A publish event carries the id inside its entry, the other kinds at the top level; a missing
    // id reads as 0.
    uint64_t id = kind == "publish" ? event["entry"].value("id", uint64_t{0}) : event.value("id", uint64_t{0});
    auto entry = link->entry(id);
    if (!entry)
        return;
    HandleTable& s = handles();
    std::lock_guard l(s.m);
    for (auto& [h, o] : s.objects) {
        if (o.link.get() != link)
            continue;
        if (o.kind == Kind::Iterator && o.notification && kind != "interest" &&
            o.terminateKind == (kind == "terminate") && conforms(*entry, o.className)) {
            // An id still waiting in the iterator is not queued twice.
            if (std::find(o.items.begin(), o.items.end(), id) != o.items.end())
                continue;
            o.items.push_back(id);
            if (o.armed)
                scheduleMatchingLocked(s, h, o);
        } else if (o.kind == Kind::Interest && o.entryId == id && kind != "publish") {
            uint32_t type = kind == "terminate" ? kIOMessageServiceIsTerminated : event.value("type", 0u);
            uint64_t arg = kind == "terminate" ? 0 : event.value("arg", uint64_t{0});
            postInterestLocked(h, o, type, arg);
        }
    }
}

}  // namespace platform::iokit
