// Handles, notification ports and the IOKit calls over the driver links.
#include "platform/iokit/IOKit.h"

#include "platform/iokit/DriverLink.h"
#include "platform/iokit/RequestMemory.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <unistd.h>

namespace platform::iokit {

using nlohmann::json;
using platform::dispatch::Block;
using platform::dispatch::Queue;

// Delivery state of one notification port, shared by the port, its MachPort object and the
// notifications added through it. It can outlive IONotificationPortDestroy while a notification
// holds it, so `dead` is what stops delivery. `queue`, `pending` and `dead` are used under the
// table's lock.
struct PortState {
    // Null if no link was available when the port was created; IOServiceAddMatchingNotification
    // then answers kIOReturnNotReady.
    std::shared_ptr<DriverLink> link;
    std::optional<Queue> queue;
    std::vector<Block> pending;  // delivered once a queue is set
    bool dead = false;
    mach_port_t machPort = 0;
};

struct IONotificationPort {
    std::shared_ptr<PortState> state;
};

namespace {

enum class Kind { Entry, Iterator, Interest, Connect, MainPort, MachPort };

struct Object {
    Kind kind = Kind::Entry;
    // Starts at 1, the reference that belongs to whoever receives the new handle.
    uint32_t refs = 1;
    std::shared_ptr<DriverLink> link;
    uint64_t entryId = 0;  // Entry, Interest
    // Iterator
    std::deque<uint64_t> items;
    bool notification = false;
    // Chooses the event a notification iterator collects: terminate when true, publish when false.
    bool terminateKind = false;
    // Set when IOIteratorNext finds the iterator empty and cleared when a callback is scheduled,
    // so one drain allows one callback.
    bool armed = false;
    std::string className;
    IOServiceMatchingCallback matchingCallback = nullptr;
    void* refcon = nullptr;
    std::shared_ptr<PortState> port;
    // Interest
    IOServiceInterestCallback interestCallback = nullptr;
    // The handle this notification holds a reference on; it is passed back to the interest
    // callback.
    io_object_t service = 0;
    // Connect
    uint32_t connectionId = 0;
};

// The process's handles and default link, guarded by `m`. Functions ending in Locked need it held
// by the caller. entryRef, connection and makeIterator take it themselves, and a std::mutex isn't
// recursive, so they must not be called with it held.
struct State {
    std::mutex m;
    std::map<uint32_t, Object> objects;
    // Finds the handle of an entry already in the table. An Entry object keeps its link alive, so
    // the address in the key can't pass to another link while the pair is here.
    std::map<std::pair<DriverLink*, uint64_t>, uint32_t> entryHandles;
    uint32_t next = 0x1000;
    std::shared_ptr<DriverLink> defaultLink;
};

State& state()
{
    static State* s = new State();  // lives past static destruction: queues may still call in
    return *s;
}

uint32_t newHandle(State& s, Object o)
{
    uint32_t h = s.next++;
    s.objects.emplace(h, std::move(o));
    return h;
}

// A handle for the entry with one more reference (one handle per entry and link).
uint32_t entryHandleLocked(State& s, const std::shared_ptr<DriverLink>& link, uint64_t id)
{
    auto key = std::make_pair(link.get(), id);
    if (auto it = s.entryHandles.find(key); it != s.entryHandles.end()) {
        // `at` relies on each pair having its object: destroyLocked and IOResetDefaultConnection
        // remove both together.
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

// Declared ahead because destroyLocked and releaseLocked call each other.
void releaseLocked(State& s, uint32_t handle);

void destroyLocked(State& s, uint32_t handle)
{
    auto it = s.objects.find(handle);
    if (it == s.objects.end())
        return;
    // Moved out before the erase because its fields are still needed to drop the entryHandles pair
    // and the service reference. If the service of an Interest object has 2 references, the nested
    // release leaves 1; if it has 1, the service's Entry object goes too and the recursion ends
    // there.
    Object o = std::move(it->second);
    s.objects.erase(it);
    if (o.kind == Kind::Entry)
        s.entryHandles.erase({o.link.get(), o.entryId});
    if (o.kind == Kind::Interest && o.service)
        releaseLocked(s, o.service);
}

void releaseLocked(State& s, uint32_t handle)
{
    auto it = s.objects.find(handle);
    if (it == s.objects.end())
        return;
    if (--it->second.refs == 0)
        destroyLocked(s, handle);
}

// The result points into the map, so it is good only while the lock is held and the object isn't
// erased. Adding other handles doesn't move it, since std::map nodes stay in place.
Object* findLocked(State& s, uint32_t handle, std::optional<Kind> kind = std::nullopt)
{
    auto it = s.objects.find(handle);
    if (it == s.objects.end() || (kind && it->second.kind != *kind))
        return nullptr;
    return &it->second;
}

// Hands a block to the port's queue, or keeps it in order until IONotificationPortSetDispatchQueue
// supplies one. A null or dead port drops the block.
void postLocked(const std::shared_ptr<PortState>& port, Block block)
{
    if (!port || port->dead)
        return;
    if (port->queue)
        port->queue->async(std::move(block));
    else
        port->pending.push_back(std::move(block));
}

// Any name in the entry's class list counts, not just the first one that IOObjectGetClass reports.
bool conforms(const RegistryEntry& e, const std::string& className)
{
    return std::find(e.classes.begin(), e.classes.end(), className) != e.classes.end();
}

// Both conditions are optional: a JSON object with neither matches every entry, while a value that
// isn't an object matches none. IOPropertyMatch needs each listed key present with an equal value;
// further properties of the entry are ignored.
bool matches(const RegistryEntry& e, const Matching& m)
{
    if (!m.is_object())
        return false;
    if (auto c = m.find("IOProviderClass"); c != m.end() && c->is_string() && !conforms(e, c->get<std::string>()))
        return false;
    if (auto p = m.find("IOPropertyMatch"); p != m.end() && p->is_object()) {
        // The contains test must come first, because operator[] on a const JSON object is
        // undefined for a missing key.
        for (auto& [k, v] : p->items())
            if (!e.props.contains(k) || e.props[k] != v)
                return false;
    }
    return true;
}

// Runs a matching callback if its iterator still exists when the block runs.
void scheduleMatchingLocked(State& s, uint32_t iterator, Object& it)
{
    // Disarmed at once, so that further events only add items until the iterator is drained. If
    // ids 5 and 6 are published before the callback runs, 5 schedules it, 6 is only added, and the
    // one callback finds both.
    it.armed = false;
    auto cb = it.matchingCallback;
    void* refcon = it.refcon;
    // The block carries the handle number and not a pointer to the object, since the iterator may
    // be released before the block runs.
    postLocked(it.port, [iterator, cb, refcon] {
        {
            std::lock_guard l(state().m);
            if (!findLocked(state(), iterator, Kind::Iterator))
                return;
        }
        // Called after the lock is released: a callback normally drains the iterator with
        // IOIteratorNext, which takes the same lock.
        cb(refcon, iterator);
    });
}

// Passes one event of a link to the notifications on that link. Publish and terminate events add
// ids to notification iterators; terminate and interest events go to the interest notifications of
// that entry. Callbacks are posted rather than called, because the table is locked and being
// walked here.
void onLinkEvent(DriverLink* link, const json& event)
{
    const std::string kind = event.value("kind", "");
    if (kind != "publish" && kind != "terminate" && kind != "interest")
        return;
    // A publish event has its id inside the entry it carries; the other two have it at the top
    // level.
    uint64_t id = kind == "publish" ? event["entry"].value("id", uint64_t{0}) : event.value("id", uint64_t{0});
    auto entry = link->entry(id);
    if (!entry)
        return;
    State& s = state();
    std::lock_guard l(s.m);
    for (auto& [h, o] : s.objects) {
        if (o.link.get() != link)
            continue;
        if (o.kind == Kind::Iterator && o.notification && kind != "interest" &&
            o.terminateKind == (kind == "terminate") && conforms(*entry, o.className)) {
            // If the first snapshot already holds id 7 and its publish event comes afterwards, the
            // iterator still lists 7 once and no callback is posted.
            if (std::find(o.items.begin(), o.items.end(), id) != o.items.end())
                continue;
            o.items.push_back(id);
            if (o.armed)
                scheduleMatchingLocked(s, h, o);
        } else if (o.kind == Kind::Interest && o.entryId == id && kind != "publish") {
            // Termination reaches an interest callback as a fixed message with a zero argument. An
            // interest event supplies its own type and argument, each 0 when absent.
            uint32_t type = kind == "terminate" ? kIOMessageServiceIsTerminated : event.value("type", 0u);
            uint64_t arg = kind == "terminate" ? 0 : event.value("arg", uint64_t{0});
            auto cb = o.interestCallback;
            void* refcon = o.refcon;
            uint32_t notification = h, service = o.service;
            // Captures copies and not `o`: if the notification is released before the block runs,
            // the lookup fails and the callback isn't called.
            postLocked(o.port, [=] {
                {
                    std::lock_guard g(state().m);
                    if (!findLocked(state(), notification, Kind::Interest))
                        return;
                }
                cb(refcon, service, type, reinterpret_cast<void*>(static_cast<uintptr_t>(arg)));
            });
        }
    }
}

// Opens a link whose events reach onLinkEvent. The handler must be supplied before the link's
// address is known, so it reads the address from a shared box filled after the open. Events before
// that are dropped, which costs no notification, since no handle can refer to the link yet. The
// box holds a raw pointer, so the handler doesn't keep the link alive.
std::shared_ptr<DriverLink> openLink(const std::string& hostid, const std::string& hostname)
{
    auto box = std::make_shared<std::atomic<DriverLink*>>(nullptr);
    auto link = DriverLink::open(hostid, hostname, [box](const json& ev) {
        if (DriverLink* l = box->load())
            onLinkEvent(l, ev);
    });
    if (link)
        box->store(link.get());
    return link;
}

struct EntryRef {
    std::shared_ptr<DriverLink> link;
    uint64_t id = 0;
};

// Copies the link and id out under the lock. Callers can then query the link without holding the
// table, and it stays alive even if the handle is released meanwhile.
std::optional<EntryRef> entryRef(io_object_t handle)
{
    std::lock_guard l(state().m);
    Object* o = findLocked(state(), handle);
    if (!o || o->kind != Kind::Entry)
        return std::nullopt;
    return EntryRef{o->link, o->entryId};
}

// Gives an empty string when the file can't be opened, which defaultHostId treats as too short an
// id.
std::string readFirstLine(const char* path)
{
    std::ifstream f(path);
    std::string line;
    std::getline(f, line);
    return line;
}

}  // namespace

// Turns a main port into a link. An explicit port returns its own link without checking that it is
// up, or null for an unknown handle. kIOMainPortDefault returns one shared link, opened on demand
// and replaced once it is no longer up. The lock is taken here, so callers must not hold it.
std::shared_ptr<DriverLink> linkForMainPort(mach_port_t mainPort)
{
    State& s = state();
    if (mainPort != kIOMainPortDefault) {
        std::lock_guard l(s.m);
        Object* o = findLocked(s, mainPort, Kind::MainPort);
        return o ? o->link : nullptr;
    }
    {
        std::lock_guard l(s.m);
        if (s.defaultLink && s.defaultLink->isUp())
            return s.defaultLink;
    }
    // Opened without the lock, so two threads may both get here. The later one to lock finds the
    // other's link up, returns that and lets its own go, so both end with the same link.
    auto link = openLink(defaultHostId(), defaultHostName());
    std::lock_guard l(s.m);
    if (link && (!s.defaultLink || !s.defaultLink->isUp()))
        s.defaultLink = link;
    return s.defaultLink && s.defaultLink->isUp() ? s.defaultLink : nullptr;
}

// The handle carries a reference for the caller to release. A null link or an id the link doesn't
// know gives 0.
io_object_t IOHandleForEntry(const std::shared_ptr<DriverLink>& link, uint64_t id)
{
    if (!link || !link->entry(id))
        return 0;
    std::lock_guard l(state().m);
    return entryHandleLocked(state(), link, id);
}

std::optional<std::pair<std::shared_ptr<DriverLink>, uint64_t>> IOEntryForHandle(io_object_t handle)
{
    auto ref = entryRef(handle);
    if (!ref)
        return std::nullopt;
    return std::make_pair(ref->link, ref->id);
}

// A non-empty environment value wins. Otherwise the first 32 characters of the machine id are
// upper-cased and grouped 8-4-4-4-12: 0123456789abcdef0123456789abcdef becomes
// 01234567-89AB-CDEF-0123-456789ABCDEF. Hosts with a missing or shorter id all get the same fixed
// value.
std::string defaultHostId()
{
    if (const char* e = std::getenv("QUIVEN_HOST_ID"); e && *e)
        return e;
    std::string id = readFirstLine("/etc/machine-id");
    if (id.size() < 32)
        return "00000000-0000-0000-0000-000000000001";
    std::string out;
    for (size_t i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20)
            out += '-';
        // toupper is defined only for unsigned char values and EOF, so a negative char must be
        // converted first.
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(id[i])));
    }
    return out;
}

std::string defaultHostName()
{
    if (const char* e = std::getenv("QUIVEN_HOST_NAME"); e && *e)
        return e;
    char buf[256] = {};
    // One byte less than the buffer is offered, so the zeroed last byte ends the name even if
    // gethostname cuts it without a terminator.
    if (::gethostname(buf, sizeof(buf) - 1) != 0 || !buf[0])
        return "localhost";
    return buf;
}

// Calls openLink each time, without looking for an earlier port to the same host, and leaves the
// default link unchanged.
mach_port_t IOMainPortForHost(const std::string& hostid, const std::string& hostname)
{
    auto link = openLink(hostid, hostname);
    if (!link)
        return 0;
    std::lock_guard l(state().m);
    Object o;
    o.kind = Kind::MainPort;
    o.link = link;
    return newHandle(state(), std::move(o));
}

std::optional<DriverInfo> IODriverInfo(mach_port_t mainPort)
{
    auto link = linkForMainPort(mainPort);
    if (!link)
        return std::nullopt;
    return link->info();
}

// Drops the default link and the handles on it at once, whatever their counts; the numbers callers
// still hold become unknown to the table. Handles on other links stay. The next use of
// kIOMainPortDefault opens a link again.
void IOResetDefaultConnection()
{
    // Declared before the lock guard and so destroyed after it: if this is the last reference, the
    // link is torn down with the table unlocked.
    std::shared_ptr<DriverLink> old;
    State& s = state();
    std::lock_guard l(s.m);
    old = std::move(s.defaultLink);
    for (auto it = s.objects.begin(); it != s.objects.end();) {
        // Without the null test, a reset with no default link would also erase objects that have
        // no link, such as a port created while none was available, because null equals null.
        if (it->second.link && it->second.link == old) {
            if (it->second.port)
                it->second.port->dead = true;
            if (it->second.kind == Kind::Entry)
                s.entryHandles.erase({it->second.link.get(), it->second.entryId});
            // An Interest object's service needs no release here: it is an entry on the same link,
            // so this loop erases it as well.
            it = s.objects.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- objects

kern_return_t IOObjectRetain(io_object_t object)
{
    std::lock_guard l(state().m);
    Object* o = findLocked(state(), object);
    if (!o)
        return kIOReturnBadArgument;
    o->refs++;
    return kIOReturnSuccess;
}

// An unknown handle is an error here, whereas releaseLocked would ignore it silently. Releasing
// the last reference of a notification also ends its callbacks, since posted blocks look the
// handle up before calling.
kern_return_t IOObjectRelease(io_object_t object)
{
    std::lock_guard l(state().m);
    if (!findLocked(state(), object))
        return kIOReturnBadArgument;
    releaseLocked(state(), object);
    return kIOReturnSuccess;
}

uint32_t IOObjectGetUserRetainCount(io_object_t object)
{
    std::lock_guard l(state().m);
    Object* o = findLocked(state(), object);
    return o ? o->refs : 0;
}

// A handle of another kind, or an entry the link can't find, gives an empty string.
std::string IOObjectGetClass(io_object_t object)
{
    auto ref = entryRef(object);
    if (!ref)
        return {};
    auto e = ref->link->entry(ref->id);
    return e && !e->classes.empty() ? e->classes.front() : std::string{};
}

bool IOObjectConformsTo(io_object_t object, const char* className)
{
    auto ref = entryRef(object);
    if (!ref || !className)
        return false;
    auto e = ref->link->entry(ref->id);
    return e && conforms(*e, className);
}

// Returns an entry handle with a reference the caller must release, or 0 at the end or for a
// handle that isn't an iterator. Reaching the end matters for a notification: it arms the
// callback, so a caller that stops before the 0 gets no further one.
io_object_t IOIteratorNext(io_iterator_t iterator)
{
    State& s = state();
    std::lock_guard l(s.m);
    Object* it = findLocked(s, iterator, Kind::Iterator);
    if (!it)
        return 0;
    if (it->items.empty()) {
        it->armed = true;
        return 0;
    }
    uint64_t id = it->items.front();
    it->items.pop_front();
    auto link = it->link;
    return entryHandleLocked(s, link, id);
}

// ---- matching and lookup

Matching IOServiceMatching(const char* className)
{
    return Matching{{"IOProviderClass", className ? className : ""}};
}

static uint32_t makeIterator(const std::shared_ptr<DriverLink>& link, std::deque<uint64_t> items)
{
    std::lock_guard l(state().m);
    Object o;
    o.kind = Kind::Iterator;
    o.link = link;
    o.items = std::move(items);
    return newHandle(state(), std::move(o));
}

// Asks the link for entries of the class, IOService if none is named, then tests each against the
// whole description. An entry that can't be found after the listing is left out. It doesn't take
// the table's lock, so IOServiceAddMatchingNotification can call it with the lock held.
static std::deque<uint64_t> matchingIds(const std::shared_ptr<DriverLink>& link, const Matching& matching)
{
    std::deque<uint64_t> out;
    std::string cls = matching.is_object() ? matching.value("IOProviderClass", "IOService") : "IOService";
    for (uint64_t id : link->entriesConformingTo(cls)) {
        auto e = link->entry(id);
        if (e && matches(*e, matching))
            out.push_back(id);
    }
    return out;
}

// Finding nothing is still a success: the caller gets a valid iterator, to be released like
// others, whose first IOIteratorNext returns 0.
kern_return_t IOServiceGetMatchingServices(mach_port_t mainPort, Matching matching, io_iterator_t* existing)
{
    if (!existing)
        return kIOReturnBadArgument;
    *existing = 0;
    auto link = linkForMainPort(mainPort);
    if (!link)
        return kIOReturnNotReady;
    *existing = makeIterator(link, matchingIds(link, matching));
    return kIOReturnSuccess;
}

// Returns the first match in the order the link lists its entries, with a reference for the
// caller.
io_service_t IOServiceGetMatchingService(mach_port_t mainPort, Matching matching)
{
    auto link = linkForMainPort(mainPort);
    if (!link)
        return 0;
    auto ids = matchingIds(link, matching);
    if (ids.empty())
        return 0;
    std::lock_guard l(state().m);
    return entryHandleLocked(state(), link, ids.front());
}

io_registry_entry_t IORegistryGetRootEntry(mach_port_t mainPort)
{
    auto link = linkForMainPort(mainPort);
    if (!link || !link->rootId())
        return 0;
    std::lock_guard l(state().m);
    return entryHandleLocked(state(), link, link->rootId());
}

// ---- registry

std::optional<Property> IORegistryEntryCreateCFProperty(io_registry_entry_t entry, std::string_view key)
{
    auto ref = entryRef(entry);
    if (!ref)
        return std::nullopt;
    auto e = ref->link->entry(ref->id);
    if (!e)
        return std::nullopt;
    auto it = e->props.find(std::string(key));
    if (it == e->props.end())
        return std::nullopt;
    return *it;
}

// Depth-first search: an entry's own property wins over those below it, and the whole subtree of
// one child is searched before the next child.
static std::optional<Property> searchDown(DriverLink& link, uint64_t id, const std::string& key)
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

// Looks at the entry itself first and goes further only with kIORegistryIterateRecursively. If
// kIORegistryIterateParents is set too, the search goes up and never falls back to the children;
// without the recursive bit, the parent bit has no effect.
std::optional<Property> IORegistryEntrySearchCFProperty(io_registry_entry_t entry, const char* plane,
                                                        std::string_view key, IOOptionBits options)
{
    auto ref = entryRef(entry);
    if (!ref)
        return std::nullopt;
    std::string k(key);
    auto e = ref->link->entry(ref->id);
    if (!e)
        return std::nullopt;
    if (auto it = e->props.find(k); it != e->props.end())
        return *it;
    if (!(options & kIORegistryIterateRecursively))
        return std::nullopt;
    if (options & kIORegistryIterateParents) {
        // The nearest ancestor with the key wins; a parent id of 0 ends the walk.
        for (uint64_t p = e->parent; p;) {
            auto pe = ref->link->entry(p);
            if (!pe)
                break;
            if (auto it = pe->props.find(k); it != pe->props.end())
                return *it;
            p = pe->parent;
        }
        return std::nullopt;
    }
    for (uint64_t child : e->children)
        if (auto v = searchDown(*ref->link, child, k))
            return v;
    return std::nullopt;
}

// Sends the change over the link and returns the result from the reply. A reply without one counts
// as kIOReturnNotReady.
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
    // The size is taken from the type because `name` is a parameter, and sizeof on it would give
    // the size of a pointer. Copying one byte less than was cleared leaves a zero after a name
    // that is cut.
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

// A parent id of 0 means there is no parent and gives kIOReturnNotFound. The returned handle
// carries a reference for the caller.
kern_return_t IORegistryEntryGetParentEntry(io_registry_entry_t entry, const char* plane, io_registry_entry_t* parent)
{
    auto ref = entryRef(entry);
    if (!ref || !parent)
        return kIOReturnBadArgument;
    auto e = ref->link->entry(ref->id);
    if (!e || !e->parent)
        return kIOReturnNotFound;
    std::lock_guard l(state().m);
    *parent = entryHandleLocked(state(), ref->link, e->parent);
    return kIOReturnSuccess;
}

// The children are listed as they are now; later events don't change this iterator, because it
// isn't a notification.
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

// Collects the ids up front, without the starting entry. Upwards, the nearest parent comes first
// and all ancestors follow. Downwards, each entry comes before its own children, and without
// kIORegistryIterateRecursively only direct children are listed.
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
        // Children are pushed in reverse so that the first one is popped first. With children A
        // and B, and C under A, the stack holds B, A; A is taken and C pushed, which gives the
        // order A, C, B.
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

// ---- notification ports

IONotificationPortRef IONotificationPortCreate(mach_port_t mainPort)
{
    auto link = linkForMainPort(mainPort);
    auto port = new IONotificationPort{std::make_shared<PortState>()};
    port->state->link = link;
    std::lock_guard l(state().m);
    Object o;
    o.kind = Kind::MachPort;
    o.link = link;
    // Shared with the port, so that IOConnectCallAsyncStructMethod can reach this state from the
    // number IONotificationPortGetMachPort returns.
    o.port = port->state;
    port->state->machPort = newHandle(state(), std::move(o));
    return port;
}

// Stops delivery before freeing the port. Notifications may still hold the shared state; their
// later events see `dead` and drop the blocks. The MachPort object is erased whatever its count,
// and `port` must not be used afterwards.
void IONotificationPortDestroy(IONotificationPortRef port)
{
    if (!port)
        return;
    {
        std::lock_guard l(state().m);
        port->state->dead = true;
        port->state->pending.clear();
        state().objects.erase(port->state->machPort);
    }
    delete port;
}

// Waiting blocks are handed over in the order they came and under the lock, so a new event can't
// get ahead of them.
void IONotificationPortSetDispatchQueue(IONotificationPortRef port, Queue queue)
{
    if (!port)
        return;
    std::lock_guard l(state().m);
    port->state->queue = queue;
    for (auto& b : port->state->pending)
        queue.async(std::move(b));
    port->state->pending.clear();
}

mach_port_t IONotificationPortGetMachPort(IONotificationPortRef port)
{
    return port ? port->state->machPort : 0;
}

// Returns an iterator holding the current matches for the publish types, or nothing for
// termination. No callback announces this first content: the caller has to run IOIteratorNext
// until it returns 0, which also arms the callback for later events.
kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef port, const char* notificationType,
                                               Matching matching, IOServiceMatchingCallback callback,
                                               void* refcon, io_iterator_t* notification)
{
    if (!port || !notificationType || !callback || !notification)
        return kIOReturnBadArgument;
    *notification = 0;
    auto link = port->state->link;
    if (!link)
        return kIOReturnNotReady;
    std::string type = notificationType;
    bool terminate = type == kIOTerminatedNotification;
    if (!terminate && type != kIOPublishNotification && type != kIOFirstPublishNotification)
        return kIOReturnUnsupported;
    std::string cls = matching.is_object() ? matching.value("IOProviderClass", "") : "";
    if (cls.empty())
        return kIOReturnBadArgument;
    // The snapshot is taken under the handle lock so that a service published meanwhile is
    // either in it or added by the event that follows (never lost; duplicates are skipped).
    std::lock_guard l(state().m);
    std::deque<uint64_t> items = terminate ? std::deque<uint64_t>{} : matchingIds(link, matching);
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
    *notification = newHandle(state(), std::move(o));
    return kIOReturnSuccess;
}

kern_return_t IOServiceAddInterestNotification(IONotificationPortRef port, io_service_t service,
                                               const char* interestType, IOServiceInterestCallback callback,
                                               void* refcon, io_object_t* notification)
{
    if (!port || !callback || !notification || !interestType || std::strcmp(interestType, kIOGeneralInterest) != 0)
        return kIOReturnBadArgument;
    *notification = 0;
    State& s = state();
    std::lock_guard l(s.m);
    Object* svc = findLocked(s, service, Kind::Entry);
    if (!svc)
        return kIOReturnBadArgument;
    // onLinkEvent finds notifications by their link, so the service and the port have to be on the
    // same one.
    if (svc->link != port->state->link)
        return kIOReturnBadArgument;
    // Keeps the service handle valid for the callback even if the caller releases its own
    // reference; destroyLocked gives this one back.
    svc->refs++;
    Object o;
    o.kind = Kind::Interest;
    o.link = svc->link;
    o.entryId = svc->entryId;
    o.service = service;
    o.interestCallback = callback;
    o.refcon = refcon;
    o.port = port->state;
    *notification = newHandle(s, std::move(o));
    return kIOReturnSuccess;
}

// ---- user client

kern_return_t IOServiceOpen(io_service_t service, task_port_t owningTask, uint32_t type, io_connect_t* connect)
{
    if (!connect)
        return kIOReturnBadArgument;
    *connect = 0;
    auto ref = entryRef(service);
    if (!ref)
        return kIOReturnBadArgument;
    // Sent without the table's lock, which entryRef has already released, so other threads can use
    // their handles during the request. A handle is made only on success; after a refusal *connect
    // stays 0.
    json reply = ref->link->control({{"op", "open"}, {"id", ref->id}, {"type", type}});
    IOReturn r = reply.value("result", static_cast<int32_t>(kIOReturnNotReady));
    if (r != kIOReturnSuccess)
        return r;
    std::lock_guard l(state().m);
    Object o;
    o.kind = Kind::Connect;
    o.link = ref->link;
    o.connectionId = reply.value("connection", 0u);
    *connect = newHandle(state(), std::move(o));
    return kIOReturnSuccess;
}

// Copies the link and connection id out under the lock, so the calls below run without it and keep
// the link alive. A handle of another kind gives nullopt.
static std::optional<std::pair<std::shared_ptr<DriverLink>, uint32_t>> connection(io_connect_t connect)
{
    std::lock_guard l(state().m);
    Object* o = findLocked(state(), connect, Kind::Connect);
    if (!o)
        return std::nullopt;
    return std::make_pair(o->link, o->connectionId);
}

// The handle is removed whatever the reply says and however many references it has, so closing it
// a second time gives kIOReturnBadArgument.
kern_return_t IOServiceClose(io_connect_t connect)
{
    auto c = connection(connect);
    if (!c)
        return kIOReturnBadArgument;
    json reply = c->first->control({{"op", "close"}, {"connection", c->second}});
    std::lock_guard l(state().m);
    state().objects.erase(connect);
    return reply.value("result", static_cast<int32_t>(kIOReturnNotReady));
}

kern_return_t IOConnectCallScalarMethod(io_connect_t connect, uint32_t selector, const uint64_t* input,
                                        uint32_t inputCnt, uint64_t* output, uint32_t* outputCnt)
{
    auto c = connection(connect);
    if (!c)
        return kIOReturnBadArgument;
    wire::CallHeader h{};
    h.connection = c->second;
    h.selector = selector;
    h.kind = static_cast<uint8_t>(wire::CallKind::Scalar);
    h.scalarCount = inputCnt;
    h.outputCapacity = outputCnt ? *outputCnt : 0;
    auto r = c->first->call(h, {input, input ? inputCnt : 0u}, {}, {});
    // *outputCnt is the capacity on entry and the number written on return, also after a failed
    // call. With room for 4 values, a reply of 2 sets it to 2, and a reply of 6 copies the first
    // 4.
    if (outputCnt) {
        uint32_t n = std::min<uint32_t>(*outputCnt, static_cast<uint32_t>(r.scalars.size()));
        std::copy_n(r.scalars.begin(), n, output);
        *outputCnt = n;
    }
    return r.result;
}

kern_return_t IOConnectCallStructMethod(io_connect_t connect, uint32_t selector, const void* inputStruct,
                                        size_t inputStructCnt, void* outputStruct, size_t* outputStructCnt)
{
    auto c = connection(connect);
    if (!c)
        return kIOReturnBadArgument;
    // A null input counts as empty, whatever its size argument says.
    std::span<const uint8_t> input(static_cast<const uint8_t*>(inputStruct), inputStruct ? inputStructCnt : 0);
    auto mem = requestMemory(selector, input);
    if (mem.tooLarge)
        return kIOReturnBadArgument;
    wire::CallHeader h{};
    h.connection = c->second;
    h.selector = selector;
    h.kind = static_cast<uint8_t>(wire::CallKind::Struct);
    h.inputSize = static_cast<uint32_t>(input.size());
    h.outputCapacity = outputStructCnt && outputStruct ? static_cast<uint32_t>(*outputStructCnt) : 0;
    h.dataSize = static_cast<uint32_t>(mem.toDeviceLength);
    auto r = c->first->call(h, {}, input, {mem.toDevice, mem.toDeviceLength});
    if (outputStructCnt) {
        // The size returned is what was copied: 24 bytes of output into a 16-byte buffer give 16,
        // and no buffer gives 0.
        size_t n = outputStruct ? std::min(*outputStructCnt, r.output.size()) : 0;
        if (n)
            std::memcpy(outputStruct, r.output.data(), n);
        *outputStructCnt = n;
    }
    return r.result;
}

// Starts a call whose completion arrives later as a callout through the port behind wakePort.
// `reference` carries the callout's address and refcon. The memory that receives the data must
// stay valid until the completion or until the port is destroyed, because the completion writes
// into it directly.
kern_return_t IOConnectCallAsyncStructMethod(io_connect_t connect, uint32_t selector, mach_port_t wakePort,
                                             uint64_t* reference, uint32_t referenceCnt, const void* inputStruct,
                                             size_t inputStructCnt, void* outputStruct, size_t* outputStructCnt)
{
    // The array must reach at least as far as the refcon slot read below.
    if (!reference || referenceCnt <= kIOAsyncCalloutRefconIndex)
        return kIOReturnBadArgument;
    auto c = connection(connect);
    if (!c)
        return kIOReturnBadArgument;
    std::shared_ptr<PortState> port;
    {
        std::lock_guard l(state().m);
        Object* p = findLocked(state(), wakePort, Kind::MachPort);
        if (!p)
            return kIOReturnBadArgument;
        port = p->port;
    }
    std::span<const uint8_t> input(static_cast<const uint8_t*>(inputStruct), inputStruct ? inputStructCnt : 0);
    auto mem = requestMemory(selector, input);
    if (mem.tooLarge)
        return kIOReturnBadArgument;
    auto callout = reinterpret_cast<IOAsyncCallback>(reference[kIOAsyncCalloutFuncIndex]);
    void* refcon = reinterpret_cast<void*>(reference[kIOAsyncCalloutRefconIndex]);
    uint8_t* dest = mem.fromDevice;
    uint64_t destLength = mem.fromDeviceLength;

    wire::CallHeader h{};
    h.connection = c->second;
    h.selector = selector;
    h.kind = static_cast<uint8_t>(wire::CallKind::AsyncStruct);
    h.inputSize = static_cast<uint32_t>(input.size());
    h.outputCapacity = static_cast<uint32_t>(destLength);
    h.dataSize = static_cast<uint32_t>(mem.toDeviceLength);
    // The link keeps the handler until the completion comes, which may be never: the handler
    // must not keep the port (and through it the link) alive.
    std::weak_ptr<PortState> weakPort = port;
    return c->first->callAsync(h, input, {mem.toDevice, mem.toDeviceLength},
                               [weakPort, callout, refcon, dest, destLength](const DriverLink::Completion& done) {
                                   // Held across both the dead check and the copy, so
                                   // IONotificationPortDestroy can't finish between them: once it
                                   // has returned, the destination is no longer written.
                                   std::lock_guard l(state().m);
                                   auto port = weakPort.lock();
                                   if (!port || port->dead)
                                       return;
                                   // Copied before the callout is posted, so the callout finds the
                                   // data in place. The shorter length wins: 512 bytes for a
                                   // 256-byte destination fill just those 256.
                                   if (dest && !done.data.empty())
                                       std::memcpy(dest, done.data.data(), std::min<uint64_t>(destLength, done.data.size()));
                                   IOReturn result = done.result;
                                   uint64_t a0 = done.arg0, a1 = done.arg1;
                                   Block block = [callout, refcon, result, a0, a1] {
                                       // Built inside the block so that the array exists while the
                                       // callout runs; the callout must not keep the pointer.
                                       void* args[2] = {reinterpret_cast<void*>(static_cast<uintptr_t>(a0)),
                                                        reinterpret_cast<void*>(static_cast<uintptr_t>(a1))};
                                       if (callout)
                                           callout(refcon, result, args, 2);
                                   };
                                   // A completion is what a caller waits for: it may start on
                                   // the reading thread rather than after a pool thread wakes.
                                   if (port->queue)
                                       asyncAfterFrame(*port->queue, std::move(block));
                                   else
                                       postLocked(port, std::move(block));
                               });
}

}  // namespace platform::iokit
