#include "platform/diskarbitration/DiskArbitration.h"

#include "platform/iokit/DriverLink.h"
#include "platform/oslog/Immortal.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <nlohmann/json.hpp>

namespace platform::diskarbitration {

using nlohmann::json;
using platform::dispatch::Block;
using platform::dispatch::Queue;
namespace iok = platform::iokit;

namespace {

enum class RegKind { Appeared, Peek, Disappeared, Changed };

struct Registration {
    RegKind kind;
    std::optional<Description> match;
    std::optional<std::vector<std::string>> watch;
    void* callback;
    void* context;
    // Cleared by DAUnregisterCallback: a callback already queued for the registration is then
    // dropped, so that none reaches a context its owner has let go.
    std::shared_ptr<std::atomic<bool>> live = std::make_shared<std::atomic<bool>>(true);
    // Set when the registration is added.
    std::weak_ptr<DASession> session;
    const DASession* owner = nullptr;
    uint64_t sessionOrder = 0;
};

// The block that calls a registration's callback when it runs, unless it was unregistered.
Block guarded(const Registration& r, std::function<void()> call)
{
    return [live = r.live, call = std::move(call)] {
        if (*live)
            call();
    };
}

// Whether every key of the match equals the disk's description value, on the disk record as
// the link keeps it, read in place: its description but for the media entry, which the public
// description leaves out.
bool recordMatches(const std::optional<Description>& match, const json& disk)
{
    if (!match || !match->is_object())
        return true;
    auto desc = disk.find("description");
    if (desc == disk.end() || !desc->is_object())
        return match->empty();
    for (auto& [k, v] : match->items()) {
        auto it = desc->find(k);
        if (k == "media" || it == desc->end() || *it != v)
            return false;
    }
    return true;
}

json publicDescription(const json& disk)
{
    json d = json::object();
    auto desc = disk.find("description");
    if (desc == disk.end() || !desc->is_object())
        return d;
    for (auto it = desc->begin(); it != desc->end(); ++it)
        if (it.key() != "media")
            d.emplace(it.key(), it.value());
    return d;
}

// The key and text value a registration is indexed by: the first of its match's keys whose
// value is a text. A text (a device path, a media name) names one disk or a few, where a flag
// sorts every disk into one of two classes. None for a match without a text value.
std::optional<std::pair<std::string, std::string>> indexKey(const std::optional<Description>& match)
{
    if (!match || !match->is_object())
        return std::nullopt;
    for (auto& [k, v] : match->items())
        if (v.is_string() && k != "media")
            return std::pair{k, v.get<std::string>()};
    return std::nullopt;
}

// Claims this process holds, by link and BSD name.
std::mutex& claimsMutex()
{
    static std::mutex m;
    return m;
}
std::set<std::pair<const void*, std::string>>& claims()
{
    // Reached from the sessions' queues: never destroyed.
    static oslog::Immortal<std::set<std::pair<const void*, std::string>>> c;
    return *c;
}

// What every session on one link shares: the one listener on the link's disk events, the disks
// as last seen, and every session's registrations. A disk's event is offered only to the
// registrations whose match's text value the disk's description carries (and to those whose
// match has no text value), so that n sessions that each follow their own disk cost n, not n
// times n. A new appeared registration looks up the disks it can match the same way.
struct DiskHub {
    using Values = std::map<std::string, std::set<uint64_t>, std::less<>>;  // text value -> registration ids
    using DiskValues = std::map<std::string, std::set<std::string>, std::less<>>;  // text value -> BSD names

    std::shared_ptr<iok::DriverLink> link;
    int listener = 0;
    std::mutex m;
    iok::DriverLink::DiskMap known;  // BSD name -> the disk as last seen
    std::map<uint64_t, Registration> regs;  // by registration id, in the order they were added
    uint64_t nextReg = 1;
    std::map<std::string, Values, std::less<>> byValue;  // key -> value -> registrations
    std::set<uint64_t> unindexed;  // registrations whose match has no text value
    std::map<const DASession*, std::set<uint64_t>> bySession;  // each session's registrations
    std::map<std::string, DiskValues, std::less<>> disksByValue;  // key -> value -> disks

    ~DiskHub()
    {
        if (link && listener)
            link->removeListener(listener);
    }

    // Called with `m` held.
    void indexDisk(const std::string& bsd, const json& disk, bool add)
    {
        auto desc = disk.find("description");
        if (desc == disk.end() || !desc->is_object())
            return;
        for (auto it = desc->begin(); it != desc->end(); ++it) {
            if (!it->is_string() || it.key() == "media")
                continue;
            if (add) {
                disksByValue[it.key()][it->get<std::string>()].insert(bsd);
                continue;
            }
            auto byKey = disksByValue.find(it.key());
            if (byKey == disksByValue.end())
                continue;
            auto byText = byKey->second.find(it->get_ref<const std::string&>());
            if (byText == byKey->second.end())
                continue;
            byText->second.erase(bsd);
            if (byText->second.empty())
                byKey->second.erase(byText);
        }
    }
    void remember(const std::string& bsd, iok::DriverLink::DiskRecord disk)
    {
        if (auto old = known.find(bsd); old != known.end())
            indexDisk(bsd, *old->second, false);
        indexDisk(bsd, *disk, true);
        known[bsd] = std::move(disk);
    }
    void forget(iok::DriverLink::DiskMap::iterator it)
    {
        indexDisk(it->first, *it->second, false);
        known.erase(it);
    }

    // The registrations that can match the disk, in the order their callbacks are called: by
    // session (first created first), then Peek, Appeared and Changed, then as registered.
    std::vector<const Registration*> candidates(const json& disk) const
    {
        std::set<uint64_t> ids = unindexed;
        if (auto desc = disk.find("description"); desc != disk.end() && desc->is_object()) {
            for (const auto& [key, values] : byValue) {
                auto v = desc->find(key);
                if (v == desc->end() || !v->is_string())
                    continue;
                if (auto found = values.find(v->get_ref<const std::string&>()); found != values.end())
                    ids.insert(found->second.begin(), found->second.end());
            }
        }
        std::vector<const Registration*> out;
        for (uint64_t id : ids)
            if (auto it = regs.find(id); it != regs.end() && recordMatches(it->second.match, disk))
                out.push_back(&it->second);
        auto pass = [](RegKind k) { return k == RegKind::Peek ? 0 : k == RegKind::Appeared ? 1 : 2; };
        std::stable_sort(out.begin(), out.end(), [&](const Registration* a, const Registration* b) {
            return std::pair(a->sessionOrder, pass(a->kind)) < std::pair(b->sessionOrder, pass(b->kind));
        });
        return out;
    }
    // The known disks that a registration can match, by BSD name.
    std::vector<std::string> disksFor(const Registration& r) const
    {
        std::vector<std::string> out;
        auto keep = [&](const std::string& bsd) {
            if (auto it = known.find(bsd); it != known.end() && recordMatches(r.match, *it->second))
                out.push_back(bsd);
        };
        if (auto key = indexKey(r.match)) {
            auto byKey = disksByValue.find(key->first);
            if (byKey == disksByValue.end())
                return out;
            auto byText = byKey->second.find(key->second);
            if (byText != byKey->second.end())
                for (const std::string& bsd : byText->second)
                    keep(bsd);
            return out;
        }
        for (const auto& [bsd, disk] : known)
            keep(bsd);
        return out;
    }
    uint64_t add(Registration r)
    {
        uint64_t id = nextReg++;
        bySession[r.owner].insert(id);
        if (auto key = indexKey(r.match))
            byValue[key->first][key->second].insert(id);
        else
            unindexed.insert(id);
        regs.emplace(id, std::move(r));
        return id;
    }
    void remove(std::map<uint64_t, Registration>::iterator it)
    {
        if (auto own = bySession.find(it->second.owner); own != bySession.end()) {
            own->second.erase(it->first);
            if (own->second.empty())
                bySession.erase(own);
        }
        if (auto key = indexKey(it->second.match)) {
            auto& values = byValue[key->first];
            if (auto found = values.find(key->second); found != values.end()) {
                found->second.erase(it->first);
                if (found->second.empty())
                    values.erase(found);
            }
        } else {
            unindexed.erase(it->first);
        }
        *it->second.live = false;
        regs.erase(it);
    }
    // Removes the session's registrations that `pred` picks.
    template <class Pred>
    void removeIf(const DASession* session, Pred pred)
    {
        auto own = bySession.find(session);
        if (own == bySession.end())
            return;
        const std::vector<uint64_t> ids(own->second.begin(), own->second.end());
        for (uint64_t id : ids)
            if (auto it = regs.find(id); it != regs.end() && pred(it->second))
                remove(it);
    }

    void onEvent(const json& ev);
};

std::mutex& hubsMutex()
{
    static std::mutex m;
    return m;
}
std::map<const void*, std::weak_ptr<DiskHub>>& hubs()
{
    // Reached from the sessions' queues: never destroyed.
    static oslog::Immortal<std::map<const void*, std::weak_ptr<DiskHub>>> h;
    return *h;
}

// The hub of the link, made with the link's disks of now when no session of the link has one.
std::shared_ptr<DiskHub> hubFor(const std::shared_ptr<iok::DriverLink>& link)
{
    std::lock_guard l(hubsMutex());
    std::erase_if(hubs(), [](const auto& entry) { return entry.second.expired(); });
    if (auto it = hubs().find(link.get()); it != hubs().end())
        if (auto hub = it->second.lock(); hub && hub->link == link)
            return hub;
    auto hub = std::make_shared<DiskHub>();
    hub->link = link;
    std::weak_ptr<DiskHub> weak = hub;
    {
        // Held while the listener is added, so that no event is applied before the disks of now.
        std::lock_guard hl(hub->m);
        iok::DriverLink::DiskMap now;
        hub->listener = link->addListener(
            [weak](const json& ev) {
                if (auto sp = weak.lock())
                    sp->onEvent(ev);
            },
            &now);
        for (auto& [bsd, disk] : now)
            hub->remember(bsd, std::move(disk));
    }
    hubs()[link.get()] = hub;
    return hub;
}

}  // namespace

struct DASession : std::enable_shared_from_this<DASession> {
    std::shared_ptr<iok::DriverLink> link;
    // Made at the session's first registration or disk lookup: most sessions (one for each
    // device command) register nothing, and the hub's copy and index of every disk the link
    // knows would be made, and let go, for each of them.
    std::shared_ptr<DiskHub> hub;
    std::once_flag hubMade;
    uint32_t claimant = 0;  // tells this session's claims from those of other sessions
    uint64_t order = 0;     // the session's place among those of its hub
    std::mutex m;
    std::optional<Queue> queue;
    std::vector<Block> pending;

    ~DASession()
    {
        if (!hub)
            return;
        std::lock_guard l(hub->m);
        hub->removeIf(this, [](const Registration&) { return true; });
    }
    DiskHub& diskHub()
    {
        std::call_once(hubMade, [this] { hub = hubFor(link); });
        return *hub;
    }
    void post(Block b)
    {
        std::lock_guard l(m);
        if (queue)
            queue->async(std::move(b));
        else
            pending.push_back(std::move(b));
    }
};

struct DADisk {
    std::weak_ptr<DASession> session;
    std::shared_ptr<iok::DriverLink> link;
    std::string bsd;
    // The disk as it was when it disappeared, for the disappeared callbacks, which still read
    // what it was.
    std::shared_ptr<const json> gone;
};

struct DADissenter {
    DAReturn status;
    std::string text;
};

static DADiskRef makeDisk(const DASessionRef& s, const std::string& bsd, std::shared_ptr<const json> gone = nullptr)
{
    auto d = std::make_shared<DADisk>();
    d->session = s;
    d->link = s->link;
    d->bsd = bsd;
    d->gone = std::move(gone);
    return d;
}

void DiskHub::onEvent(const json& ev)
{
    auto kindIt = ev.find("kind");
    if (kindIt == ev.end() || !kindIt->is_string())
        return;
    const std::string& kind = kindIt->get_ref<const std::string&>();
    if (kind.rfind("disk.", 0) != 0)
        return;
    // The sessions are let go only after the lock: the last reference to one may be among them.
    std::vector<std::shared_ptr<DASession>> sessions;
    std::lock_guard l(m);
    // Posted under the lock, so that a registration's replay of the disks it finds and the
    // events after it reach its session in that order.
    auto post = [&](const Registration& r, auto call) {
        auto session = r.session.lock();
        if (!session)
            return;
        session->post(guarded(r, [session, call] { call(session); }));
        sessions.push_back(std::move(session));
    };
    if (kind == "disk.appeared" || kind == "disk.changed") {
        const json& disk = ev["disk"];
        std::string bsd = disk.value("bsd", "");
        auto record = std::make_shared<const json>(disk);
        remember(bsd, record);
        const bool changed = kind == "disk.changed";
        std::vector<std::string> keys = ev.value("keys", std::vector<std::string>{});
        for (const Registration* r : candidates(*record)) {
            if (r->kind == RegKind::Disappeared || (r->kind == RegKind::Changed) != changed)
                continue;
            if (r->kind == RegKind::Changed) {
                std::vector<std::string> wanted;
                for (const auto& k : keys)
                    if (!r->watch || std::find(r->watch->begin(), r->watch->end(), k) != r->watch->end())
                        wanted.push_back(k);
                if (wanted.empty())
                    continue;
                auto cb = reinterpret_cast<DADiskDescriptionChangedCallback>(r->callback);
                void* ctx = r->context;
                post(*r, [bsd, cb, ctx, wanted](const DASessionRef& s) { cb(makeDisk(s, bsd), wanted, ctx); });
            } else {
                auto cb = reinterpret_cast<DADiskAppearedCallback>(r->callback);
                void* ctx = r->context;
                post(*r, [bsd, cb, ctx](const DASessionRef& s) { cb(makeDisk(s, bsd), ctx); });
            }
        }
    } else if (kind == "disk.disappeared") {
        std::string bsd = ev.value("bsd", "");
        auto it = known.find(bsd);
        if (it == known.end())
            return;
        std::shared_ptr<const json> gone = it->second;
        for (const Registration* r : candidates(*gone)) {
            if (r->kind != RegKind::Disappeared)
                continue;
            auto cb = reinterpret_cast<DADiskDisappearedCallback>(r->callback);
            void* ctx = r->context;
            post(*r, [bsd, gone, cb, ctx](const DASessionRef& s) { cb(makeDisk(s, bsd, gone), ctx); });
        }
        forget(it);
    }
}

static DASessionRef makeSession(std::shared_ptr<iok::DriverLink> link)
{
    if (!link)
        return nullptr;
    static std::atomic<uint32_t> nextClaimant{1};
    static std::atomic<uint64_t> nextOrder{1};
    auto s = std::make_shared<DASession>();
    s->link = link;
    s->claimant = nextClaimant++;
    s->order = nextOrder++;
    return s;
}

DASessionRef DASessionCreate(const void*) { return makeSession(iok::linkForMainPort(iok::kIOMainPortDefault)); }

DASessionRef DASessionCreateForMainPort(iok::mach_port_t mainPort) { return makeSession(iok::linkForMainPort(mainPort)); }

void DASessionSetDispatchQueue(const DASessionRef& session, std::optional<Queue> queue)
{
    if (!session)
        return;
    std::lock_guard l(session->m);
    session->queue = std::move(queue);
    if (session->queue) {
        for (auto& b : session->pending)
            session->queue->async(std::move(b));
        session->pending.clear();
    }
}

static void addRegistration(const DASessionRef& s, Registration r)
{
    if (!s || !r.callback)
        return;
    r.session = s;
    r.owner = s.get();
    r.sessionOrder = s->order;
    DiskHub& hub = s->diskHub();
    std::lock_guard l(hub.m);
    // The disks known now reach a new appeared callback in one block, one call after another:
    // a session of a long chain may know hundreds of disks, and a block each would cost more
    // than most of the calls.
    if (r.kind == RegKind::Appeared) {
        std::vector<std::string> names = hub.disksFor(r);
        if (!names.empty()) {
            auto cb = reinterpret_cast<DADiskAppearedCallback>(r.callback);
            void* ctx = r.context;
            s->post([s, live = r.live, names = std::move(names), cb, ctx] {
                for (const std::string& name : names)
                    if (*live)
                        cb(makeDisk(s, name), ctx);
            });
        }
    }
    hub.add(std::move(r));
}

static std::optional<Description> copyMatch(const Description* match)
{
    return match ? std::optional<Description>(*match) : std::nullopt;
}

void DARegisterDiskAppearedCallback(const DASessionRef& session, const Description* match,
                                    DADiskAppearedCallback callback, void* context)
{
    addRegistration(session, {RegKind::Appeared, copyMatch(match), std::nullopt, reinterpret_cast<void*>(callback), context});
}

void DARegisterDiskPeekCallback(const DASessionRef& session, const Description* match, int32_t,
                                DADiskPeekCallback callback, void* context)
{
    addRegistration(session, {RegKind::Peek, copyMatch(match), std::nullopt, reinterpret_cast<void*>(callback), context});
}

void DARegisterDiskDisappearedCallback(const DASessionRef& session, const Description* match,
                                       DADiskDisappearedCallback callback, void* context)
{
    addRegistration(session, {RegKind::Disappeared, copyMatch(match), std::nullopt, reinterpret_cast<void*>(callback), context});
}

void DARegisterDiskDescriptionChangedCallback(const DASessionRef& session, const Description* match,
                                              const std::vector<std::string>* watch,
                                              DADiskDescriptionChangedCallback callback, void* context)
{
    addRegistration(session, {RegKind::Changed, copyMatch(match),
                              watch ? std::optional<std::vector<std::string>>(*watch) : std::nullopt,
                              reinterpret_cast<void*>(callback), context});
}

void DAUnregisterCallback(const DASessionRef& session, void* callback, void* context)
{
    if (!session)
        return;
    DiskHub& hub = session->diskHub();
    std::lock_guard l(hub.m);
    hub.removeIf(session.get(), [&](const Registration& r) {
        return r.callback == callback && r.context == context;
    });
}

DADiskRef DADiskCreateFromBSDName(const void*, const DASessionRef& session, const char* name)
{
    if (!session || !name || !*name)
        return nullptr;
    std::string bsd = name;
    if (bsd.rfind("/dev/", 0) == 0)
        bsd = bsd.substr(5);
    if (!session->link->diskRecord(bsd))
        return nullptr;
    return makeDisk(session, bsd);
}

DADiskRef DADiskCreateFromIOMedia(const void*, const DASessionRef& session, iok::io_service_t media)
{
    if (!session)
        return nullptr;
    auto ref = iok::IOEntryForHandle(media);
    if (!ref || ref->first != session->link)
        return nullptr;
    auto bsd = ref->first->readEntry(ref->second, [](const iok::RegistryEntry& e) {
        auto it = e.props.find("BSD Name");
        return it != e.props.end() && it->is_string() ? it->get<std::string>() : std::string();
    });
    if (!bsd || bsd->empty())
        return nullptr;
    return makeDisk(session, *bsd);
}

DADiskRef DADiskCreateFromVolumePath(const void*, const DASessionRef& session, const std::string& path)
{
    if (!session || path.empty())
        return nullptr;
    auto normal = [](const std::string& p) {
        std::string n = std::filesystem::path(p).lexically_normal().string();
        while (n.size() > 1 && n.back() == '/')
            n.pop_back();
        return n;
    };
    const std::string wanted = normal(path);
    DiskHub& hub = session->diskHub();
    std::lock_guard l(hub.m);
    for (const auto& [bsd, disk] : hub.known) {
        auto desc = disk->find("description");
        if (desc == disk->end() || !desc->is_object())
            continue;
        auto it = desc->find(kDADiskDescriptionVolumePathKey);
        if (it != desc->end() && it->is_string() && normal(it->get<std::string>()) == wanted)
            return makeDisk(session, bsd);
    }
    return nullptr;
}

std::optional<Description> DADiskCopyDescription(const DADiskRef& disk)
{
    if (!disk)
        return std::nullopt;
    if (disk->gone)
        return publicDescription(*disk->gone);
    auto d = disk->link->diskRecord(disk->bsd);
    if (!d)
        return std::nullopt;
    return publicDescription(*d);
}

iok::io_service_t DADiskCopyIOMedia(const DADiskRef& disk)
{
    if (!disk)
        return 0;
    auto d = disk->link->diskRecord(disk->bsd);
    if (!d)
        return 0;
    auto desc = d->find("description");
    if (desc == d->end() || !desc->is_object())
        return 0;
    return iok::IOHandleForEntry(disk->link, desc->value("media", uint64_t{0}));
}

const char* DADiskGetBSDName(const DADiskRef& disk) { return disk ? disk->bsd.c_str() : nullptr; }

DADissenterRef DADissenterCreate(const void*, DAReturn status, std::string text)
{
    return std::make_shared<const DADissenter>(DADissenter{status, std::move(text)});
}

DAReturn DADissenterGetStatus(const DADissenterRef& dissenter) { return dissenter ? dissenter->status : kDAReturnSuccess; }

std::optional<std::string> DADissenterGetStatusString(const DADissenterRef& dissenter)
{
    if (!dissenter || dissenter->text.empty())
        return std::nullopt;
    return dissenter->text;
}

// Sends one operation and answers on the disk's session queue.
static void operate(const DADiskRef& disk, json request, DADiskMountCallback callback, void* context,
                    std::function<void(bool granted)> onStatus = {})
{
    if (!disk)
        return;
    auto session = disk->session.lock();
    request["bsd"] = disk->bsd;
    if (session)
        request["claimant"] = session->claimant;
    disk->link->controlAsync(request, [disk, session, callback, context, onStatus](json reply) {
        DAReturn st = reply.contains("status") ? static_cast<DAReturn>(reply["status"].get<uint32_t>()) : kDAReturnNotReady;
        // A refusal may carry any status, success among them: the driver says so apart.
        bool refused = st != kDAReturnSuccess || reply.value("dissenter", false);
        if (onStatus)
            onStatus(!refused);
        if (!session || !callback)
            return;
        DADissenterRef dissenter = refused ? DADissenterCreate(nullptr, st, reply.value("message", "")) : nullptr;
        session->post([disk, callback, context, dissenter] { callback(disk, dissenter, context); });
    });
}

void DADiskClaim(const DADiskRef& disk, uint32_t options, DADiskClaimReleaseCallback, void*,
                 DADiskClaimCallback callback, void* context)
{
    if (!disk)
        return;
    const void* link = disk->link.get();
    std::string bsd = disk->bsd;
    operate(disk, {{"op", "da.claim"}, {"options", options}}, callback, context, [link, bsd](bool granted) {
        if (granted) {
            std::lock_guard l(claimsMutex());
            claims().insert({link, bsd});
        }
    });
}

void DADiskUnclaim(const DADiskRef& disk)
{
    if (!disk)
        return;
    {
        std::lock_guard l(claimsMutex());
        claims().erase({disk->link.get(), disk->bsd});
    }
    auto session = disk->session.lock();
    disk->link->control({{"op", "da.unclaim"}, {"bsd", disk->bsd}, {"claimant", session ? session->claimant : 0}});
}

bool DADiskIsClaimed(const DADiskRef& disk)
{
    if (!disk)
        return false;
    std::lock_guard l(claimsMutex());
    return claims().count({disk->link.get(), disk->bsd}) > 0;
}

void DADiskMount(const DADiskRef& disk, const char* path, uint32_t options, DADiskMountCallback callback, void* context)
{
    json req = {{"op", "da.mount"}, {"options", options}};
    if (path)
        req["path"] = path;
    operate(disk, req, callback, context);
}

void DADiskUnmount(const DADiskRef& disk, uint32_t options, DADiskUnmountCallback callback, void* context)
{
    operate(disk, {{"op", "da.unmount"}, {"options", options}}, callback, context);
}

void DADiskEject(const DADiskRef& disk, uint32_t options, DADiskEjectCallback callback, void* context)
{
    operate(disk, {{"op", "da.eject"}, {"options", options}}, callback, context);
}

void DADiskRename(const DADiskRef& disk, const std::string& name, uint32_t options, DADiskRenameCallback callback,
                  void* context)
{
    operate(disk, {{"op", "da.rename"}, {"name", name}, {"options", options}}, callback, context);
}

}  // namespace platform::diskarbitration
