// Notification ports and the matching and interest notifications installed on them.
#include "platform/iokit/DriverLink.h"
#include "platform/iokit/HandleTable.h"
#include "platform/iokit/IOKit.h"
#include "platform/iokit/NotificationPort.h"
#include "platform/iokit/ServiceMatching.h"

#include <cstring>
#include <deque>
#include <string>

namespace platform::iokit {

using platform::dispatch::Block;
using platform::dispatch::Queue;

// Blocks kept in pending stay in the order they were posted, and
// IONotificationPortSetDispatchQueue hands them over in that same order. The dead check comes
// first because notifications hold their own reference to the state and can still post after the
// port is destroyed.
void postLocked(const std::shared_ptr<PortState>& port, Block block)
{
    if (!port || port->dead)
        return;
    if (port->queue)
        port->queue->async(std::move(block));
    else
        port->pending.push_back(std::move(block));
}

// A port is found through its MachPort object in the handle table. IONotificationPortDestroy
// erases that object, so a destroyed port no longer counts here. The scan reads the whole table,
// so the caller must hold its lock.
bool anyPortFollowsDefaultLocked()
{
    for (const auto& [h, o] : handles().objects)
        if (o.kind == Kind::MachPort && o.port && o.port->followsDefault && !o.port->dead)
            return true;
    return false;
}

// ---- notification ports

IONotificationPortRef IONotificationPortCreate(mach_port_t mainPort)
{
    auto link = linkForMainPort(mainPort);
    auto port = new IONotificationPort{std::make_shared<PortState>()};
    port->state->link = link;
    // Only a port made for kIOMainPortDefault may exist usefully without a link. Any other port
    // with a null link is turned down later by IOServiceAddMatchingNotification with
    // kIOReturnNotReady.
    port->state->followsDefault = mainPort == kIOMainPortDefault;
    std::lock_guard l(handles().m);
    Object o;
    o.kind = Kind::MachPort;
    o.link = link;
    // The table object and the IONotificationPort share one PortState, so what is set through the
    // port is also seen by code that reaches it through the table. The handle is stored back in
    // machPort so that destroying the port can find and erase the object.
    o.port = port->state;
    port->state->machPort = newHandle(handles(), std::move(o));
    // Without the driver the port still takes notifications; they fire once it comes.
    if (!link && port->state->followsDefault)
        watchForDriverLocked();
    return port;
}

void IONotificationPortDestroy(IONotificationPortRef port)
{
    if (!port)
        return;
    {
        std::lock_guard l(handles().m);
        // Deleting the port drops just one owner of the state, since each notification installed
        // on it holds another. The flag is what makes postLocked discard blocks from then on, and
        // it has to be set under the lock that postLocked's callers hold.
        port->state->dead = true;
        port->state->pending.clear();
        handles().objects.erase(port->state->machPort);
    }
    delete port;
}

void IONotificationPortSetDispatchQueue(IONotificationPortRef port, Queue queue)
{
    if (!port)
        return;
    std::lock_guard l(handles().m);
    // The queue is set and the kept blocks are handed over under one lock. A block posted at the
    // same time is either already in pending and sent here, or goes to the queue after these, so
    // the order holds.
    port->state->queue = queue;
    for (auto& b : port->state->pending)
        queue.async(std::move(b));
    port->state->pending.clear();
}

// Returns the table handle made in IONotificationPortCreate, or 0 for a null port.
mach_port_t IONotificationPortGetMachPort(IONotificationPortRef port)
{
    return port ? port->state->machPort : 0;
}

kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef port, const char* notificationType,
                                               Matching matching, IOServiceMatchingCallback callback,
                                               void* refcon, io_iterator_t* notification)
{
    if (!port || !notificationType || !callback || !notification)
        return kIOReturnBadArgument;
    *notification = 0;
    std::string type = notificationType;
    // Both publish types are handled alike below; only termination takes a different path.
    bool terminate = type == kIOTerminatedNotification;
    if (!terminate && type != kIOPublishNotification && type != kIOFirstPublishNotification)
        return kIOReturnUnsupported;
    std::string cls = matching.is_object() ? matching.value("IOProviderClass", "") : "";
    if (cls.empty())
        return kIOReturnBadArgument;
    // The snapshot is taken under the handle lock so that a service published meanwhile is
    // either in it or added by the event that follows (never lost; duplicates are skipped).
    std::lock_guard l(handles().m);
    auto link = port->state->link;
    // A port of the default connection waits for the driver; any other needs its link.
    if (!link && !port->state->followsDefault)
        return kIOReturnNotReady;
    // A publish notification starts with the services that exist now, which the caller reads by
    // draining the iterator. A termination notification starts empty, as nothing has gone yet, and
    // so does one installed before the driver is there.
    std::deque<uint64_t> items = terminate || !link ? std::deque<uint64_t>{} : matchingIds(link, matching);
    Object o;
    o.kind = Kind::Iterator;
    o.link = link;
    o.items = std::move(items);
    o.notification = true;
    o.terminateKind = terminate;
    o.className = cls;
    o.matchingCallback = callback;
    o.refcon = refcon;
    o.port = port->state;
    *notification = newHandle(handles(), std::move(o));
    return kIOReturnSuccess;
}

kern_return_t IOServiceAddInterestNotification(IONotificationPortRef port, io_service_t service,
                                               const char* interestType, IOServiceInterestCallback callback,
                                               void* refcon, io_object_t* notification)
{
    if (!port || !callback || !notification || !interestType || std::strcmp(interestType, kIOGeneralInterest) != 0)
        return kIOReturnBadArgument;
    *notification = 0;
    HandleTable& s = handles();
    std::lock_guard l(s.m);
    // Asking for Kind::Entry rejects handles of iterators, ports and other notifications.
    Object* svc = findLocked(s, service, Kind::Entry);
    if (!svc)
        return kIOReturnBadArgument;
    // Links are compared by identity, so an entry handle from one connection cannot be used with a
    // port that stands on another, even if both lead to the same driver.
    if (svc->link != port->state->link)
        return kIOReturnBadArgument;
    // This reference belongs to the interest object, which keeps the handle in its service field.
    // The caller can then release its own reference without using up the last one.
    svc->refs++;
    Object o;
    o.kind = Kind::Interest;
    // What is needed from svc is copied before newHandle adds an object to the table that svc
    // points into.
    o.link = svc->link;
    o.entryId = svc->entryId;
    o.service = service;
    o.interestCallback = callback;
    o.refcon = refcon;
    o.port = port->state;
    *notification = newHandle(s, std::move(o));
    return kIOReturnSuccess;
}

}  // namespace platform::iokit
