/*
 * Implements the ops table on top of registry notifications. New media reach published() on the
 * session's queue, which describes each one and calls the peeks it matches. A claim is counted and
 * then either answered later on that queue or kept in held until releaseHeld(). The mutex m guards
 * the claim mode, the blind flag, the held claims and the count, which all sessions share; a
 * session's own peeks have no lock. A session must be scheduled on a queue before its first peek,
 * or that call sets up no notification.
 */
#include "iokit_da.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

namespace iok = platform::iokit;
using platform::dispatch::Queue;

namespace iokit_da {
namespace {

// The double's own records behind the opaque handles of the ops table (the library's
// DiskArbitration layer has records of the same opaque names; these must not clash with them).
struct Session;
struct Disk {
    Session* session = nullptr;
    iok::io_service_t media = 0;
    nlohmann::json description;
};

struct Session {
    std::optional<Queue> queue;
    iok::IONotificationPortRef port = nullptr;
    iok::io_iterator_t iterator = 0;
    struct Peek {
        nlohmann::json match;
        driver_da_peek_fn fn;
        void* ctx;
    };
    std::vector<Peek> peeks;
};

// The opaque handles are plain casts of these records, so only pointers that came from this table
// may be passed in.
Session* of(driver_da_session* s) { return reinterpret_cast<Session*>(s); }
Disk* of(driver_da_disk* d) { return reinterpret_cast<Disk*>(d); }
driver_da_disk* handle(Disk* d) { return reinterpret_cast<driver_da_disk*>(d); }

struct Held {
    Queue queue;
    Disk disk;
    driver_da_claim_fn fn;
    void* ctx;
};

std::mutex m;
std::condition_variable claimed;
Claims mode = Claims::Succeed;
bool blind = false;
std::vector<Held> held;
int claims = 0;

// Each key of the match must be present with an equal value; an empty match fits every disk. The
// check for presence comes first because a const lookup needs an existing key.
bool matches(const nlohmann::json& desc, const nlohmann::json& match)
{
    for (auto& [k, v] : match.items())
        if (!desc.contains(k) || desc[k] != v)
            return false;
    return true;
}

Disk diskOf(Session* s, iok::io_service_t media)
{
    Disk d;
    d.session = s;
    d.media = media;
    iok::io_name_t name{};
    iok::IORegistryEntryGetName(media, name);
    auto bsd = iok::IORegistryEntryCreateCFProperty(media, "BSD Name");
    d.description = {{"DAMediaName", name}, {"DADeviceInternal", false}, {"DAMediaBSDName", bsd ? *bsd : nullptr}};
    return d;
}

void published(void* refcon, iok::io_iterator_t it)
{
    auto* s = static_cast<Session*>(refcon);
    while (iok::io_object_t media = iok::IOIteratorNext(it)) {
        bool seen;
        {
            // The lock is dropped before the callbacks run, since a callback may call claim(),
            // which locks m again.
            std::lock_guard l(m);
            seen = !blind;
        }
        // Lives only for this pass of the loop, so its handle is good only during the callbacks;
        // claim() keeps a copy of its own.
        Disk disk = diskOf(s, media);
        auto peeks = s->peeks;  // a callback may unregister
        for (const auto& p : peeks)
            if (seen && matches(disk.description, p.match))
                p.fn(handle(&disk), p.ctx);
        iok::IOObjectRelease(media);
    }
}

driver_da_session* sessionCreate() { return reinterpret_cast<driver_da_session*>(new Session()); }

void sessionSchedule(driver_da_session* h, const Queue* q)
{
    Session* s = of(h);
    if (q)
        s->queue = *q;
    else
        s->queue.reset();
}

void sessionRelease(driver_da_session* h)
{
    Session* s = of(h);
    if (s->iterator)
        iok::IOObjectRelease(s->iterator);
    iok::IONotificationPortDestroy(s->port);
    delete s;
}

void registerPeek(driver_da_session* h, const nlohmann::json& match, driver_da_peek_fn fn, void* ctx)
{
    Session* s = of(h);
    s->peeks.push_back({match, fn, ctx});
    // One notification serves all peeks of the session, so later registrations only extend the
    // list.
    if (s->port || !s->queue)
        return;
    s->port = iok::IONotificationPortCreate(iok::kIOMainPortDefault);
    iok::IONotificationPortSetDispatchQueue(s->port, *s->queue);
    // The loop below must empty the iterator, as IOKit arms the notification only then.
    iok::IOServiceAddMatchingNotification(s->port, iok::kIOPublishNotification, iok::IOServiceMatching("IOMedia"),
                                          published, s, &s->iterator);
    // A peek reports only disks that appear from now on.
    while (iok::io_object_t o = iok::IOIteratorNext(s->iterator))
        iok::IOObjectRelease(o);
}

void unregisterPeek(driver_da_session* h, driver_da_peek_fn fn, void* ctx)
{
    std::erase_if(of(h)->peeks, [&](const auto& p) { return p.fn == fn && p.ctx == ctx; });
}

iok::io_service_t copyMedia(driver_da_disk* d)
{
    // The caller gets a reference of its own and has to release it.
    iok::IOObjectRetain(of(d)->media);
    return of(d)->media;
}

bool copyDescription(driver_da_disk* d, nlohmann::json* out)
{
    *out = of(d)->description;
    return true;
}

void claim(driver_da_disk* handleOfDisk, driver_da_claim_fn fn, void* ctx)
{
    Disk* d = of(handleOfDisk);
    std::lock_guard l(m);
    ++claims;
    claimed.notify_all();
    // The session must still have a queue here, because the answer is delivered on it.
    Held h{*d->session->queue, *d, fn, ctx};
    if (mode == Claims::Hold) {
        held.push_back(std::move(h));
        return;
    }
    int32_t dissenter = mode == Claims::Dissent ? static_cast<int32_t>(0xF8DA0004) : 0;
    // Answered from the queue, so the callback never runs inside claim() while m is held. The
    // block owns its copy of the disk, and the handle points into that copy.
    h.queue.async([h, dissenter]() mutable { h.fn(handle(&h.disk), dissenter, h.ctx); });
}

const driver_da_ops table = {sessionCreate, sessionSchedule, sessionRelease, registerPeek, unregisterPeek,
                             copyMedia,     copyDescription, claim};

}  // namespace
}  // namespace iokit_da

namespace iokit_da {

const driver_da_ops* ops() { return &table; }

void setBlind(bool next)
{
    std::lock_guard l(m);
    blind = next;
}

void setClaims(Claims next)
{
    std::lock_guard l(m);
    mode = next;
}

int releaseHeld()
{
    // Swapping the list out under the lock means each held claim is answered once, and claims
    // arriving meanwhile wait for the next call.
    std::vector<Held> now;
    {
        std::lock_guard l(m);
        now.swap(held);
    }
    for (auto& h : now)
        h.queue.async([h]() mutable { h.fn(handle(&h.disk), 0, h.ctx); });
    return static_cast<int>(now.size());
}

int claimCount()
{
    std::lock_guard l(m);
    return claims;
}

bool waitForClaims(int n, std::chrono::seconds timeout)
{
    std::unique_lock l(m);
    // The count includes held and dissenting claims, as claim() raises it before choosing an
    // answer.
    return claimed.wait_for(l, timeout, [&] { return claims >= n; });
}

void reset()
{
    std::lock_guard l(m);
    mode = Claims::Succeed;
    blind = false;
    // Held claims are dropped without an answer; sessions and their peeks are left as they are.
    held.clear();
    claims = 0;
}

}  // namespace iokit_da
