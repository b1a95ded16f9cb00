// The process's IOKit handles: 32-bit references to registry entries, iterators, notifications,
// user-client connections and ports, each with its retain count, in one table under one lock.
// One handle stands for an entry of a link however often it is looked up.
#pragma once

#include "platform/iokit/IOKit.h"
#include "platform/iokit/NotificationPort.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace platform::iokit {

class DriverLink;

enum class Kind { Entry, Iterator, Interest, Connect, MainPort, MachPort };

// What one handle stands for; the fields after `entryId` belong to one kind each.
struct Object {
    Kind kind = Kind::Entry;
    uint32_t refs = 1;
    std::shared_ptr<DriverLink> link;
    uint64_t entryId = 0;  // Entry, Interest
    // Iterator
    std::deque<uint64_t> items;
    // A terminated notification's services of a link that went away, handed out before `items`
    // with that link, whichever link the notification follows now.
    std::deque<std::pair<std::shared_ptr<DriverLink>, uint64_t>> goneItems;
    bool notification = false;
    bool terminateKind = false;
    bool armed = false;
    std::string className;
    IOServiceMatchingCallback matchingCallback = nullptr;
    void* refcon = nullptr;
    std::shared_ptr<PortState> port;
    // Interest
    IOServiceInterestCallback interestCallback = nullptr;
    io_object_t service = 0;
    // Connect
    uint32_t connectionId = 0;
};

struct HandleTable {
    std::mutex m;
    std::map<uint32_t, Object> objects;
    std::map<std::pair<DriverLink*, uint64_t>, uint32_t> entryHandles;
    uint32_t next = 0x1000;
    std::shared_ptr<DriverLink> defaultLink;
};

// The process-wide table.
HandleTable& handles();

// The functions below that end in Locked expect the caller to hold the table's lock.
uint32_t newHandle(HandleTable& s, Object o);
// A handle for the entry with one more reference (one handle per entry and link).
uint32_t entryHandleLocked(HandleTable& s, const std::shared_ptr<DriverLink>& link, uint64_t id);
// Drops one reference; the last one removes the object (and an interest notification's
// reference on its service).
void releaseLocked(HandleTable& s, uint32_t handle);
// The object of the handle, if it is of the given kind; null otherwise.
Object* findLocked(HandleTable& s, uint32_t handle, std::optional<Kind> kind = std::nullopt);

struct EntryRef {
    std::shared_ptr<DriverLink> link;
    uint64_t id = 0;
};
// The link and entry behind an entry handle; nullopt for any other handle.
std::optional<EntryRef> entryRef(io_object_t handle);
// A new iterator handle over the entries.
uint32_t makeIterator(const std::shared_ptr<DriverLink>& link, std::deque<uint64_t> items);

}  // namespace platform::iokit
