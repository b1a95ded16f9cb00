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
};

// The block that calls a registration's callback when it runs, unless it was unregistered.
Block guarded(const Registration& r, std::function<void()> call)
{
    return [live = r.live, call = std::move(call)] {
        if (*live)
            call();
    };
}

bool matches(const std::optional<Description>& match, const json& desc)
{
    if (!match || !match->is_object())
        return true;
    for (auto& [k, v] : match->items())
        if (!desc.contains(k) || desc[k] != v)
            return false;
    return true;
}

// The same test on a disk record as the link keeps it, read in place: its description but for
// the media entry, which the public description leaves out.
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

}  // namespace

struct DASession : std::enable_shared_from_this<DASession> {
    std::shared_ptr<iok::DriverLink> link;
    uint32_t claimant = 0;  // tells this session's claims from those of other sessions
    int listener = 0;
    std::mutex m;
    std::optional<Queue> queue;
    std::vector<Block> pending;
    std::vector<Registration> regs;
    iok::DriverLink::DiskMap known;  // BSD name -> the disk as last seen

    ~DASession()
    {
        if (link && listener)
            link->removeListener(listener);
    }
    void post(Block b)
    {
        std::lock_guard l(m);
        if (queue)
            queue->async(std::move(b));
        else
            pending.push_back(std::move(b));
    }
    void onEvent(const json& ev);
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

void DASession::onEvent(const json& ev)
{
    std::string kind = ev.value("kind", "");
    if (kind.rfind("disk.", 0) != 0)
        return;
    auto self = shared_from_this();
    std::vector<Block> blocks;
    {
        std::lock_guard l(m);
        if (kind == "disk.appeared" || kind == "disk.changed") {
            const json& disk = ev["disk"];
            std::string bsd = disk.value("bsd", "");
            json desc = publicDescription(disk);
            known[bsd] = std::make_shared<const json>(disk);
            std::vector<std::string> keys = ev.value("keys", std::vector<std::string>{});
            for (RegKind pass : {RegKind::Peek, RegKind::Appeared, RegKind::Changed}) {
                for (const auto& r : regs) {
                    if (r.kind != pass || !matches(r.match, desc))
                        continue;
                    if ((pass == RegKind::Changed) != (kind == "disk.changed"))
                        continue;
                    if (pass == RegKind::Changed) {
                        std::vector<std::string> wanted;
                        for (const auto& k : keys)
                            if (!r.watch || std::find(r.watch->begin(), r.watch->end(), k) != r.watch->end())
                                wanted.push_back(k);
                        if (wanted.empty())
                            continue;
                        auto cb = reinterpret_cast<DADiskDescriptionChangedCallback>(r.callback);
                        void* ctx = r.context;
                        blocks.push_back(guarded(r, [self, bsd, cb, ctx, wanted] { cb(makeDisk(self, bsd), wanted, ctx); }));
                    } else {
                        auto cb = reinterpret_cast<DADiskAppearedCallback>(r.callback);
                        void* ctx = r.context;
                        blocks.push_back(guarded(r, [self, bsd, cb, ctx] { cb(makeDisk(self, bsd), ctx); }));
                    }
                }
            }
        } else if (kind == "disk.disappeared") {
            std::string bsd = ev.value("bsd", "");
            auto it = known.find(bsd);
            if (it == known.end())
                return;
            std::shared_ptr<const json> gone = it->second;
            json desc = publicDescription(*gone);
            known.erase(it);
            for (const auto& r : regs) {
                if (r.kind != RegKind::Disappeared || !matches(r.match, desc))
                    continue;
                auto cb = reinterpret_cast<DADiskDisappearedCallback>(r.callback);
                void* ctx = r.context;
                blocks.push_back(guarded(r, [self, bsd, gone, cb, ctx] { cb(makeDisk(self, bsd, gone), ctx); }));
            }
        }
    }
    for (auto& b : blocks)
        post(std::move(b));
}

static DASessionRef makeSession(std::shared_ptr<iok::DriverLink> link)
{
    if (!link)
        return nullptr;
    static std::atomic<uint32_t> nextClaimant{1};
    auto s = std::make_shared<DASession>();
    s->link = link;
    s->claimant = nextClaimant++;
    std::weak_ptr<DASession> weak = s;
    iok::DriverLink::DiskMap now;
    s->listener = link->addListener(
        [weak](const json& ev) {
            if (auto sp = weak.lock())
                sp->onEvent(ev);
        },
        &now);
    std::lock_guard l(s->m);
    // An event that arrived between the listener and this lock is newer than the snapshot.
    s->known.merge(now);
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
    // The disks known now reach a new appeared callback in one block, one call after another:
    // a session of a long chain knows hundreds of disks, and a block each would cost more than
    // most of the calls.
    std::vector<std::string> names;
    std::optional<Block> replay;
    {
        std::lock_guard l(s->m);
        if (r.kind == RegKind::Appeared) {
            for (const auto& [bsd, disk] : s->known)
                if (recordMatches(r.match, *disk))
                    names.push_back(bsd);
            if (!names.empty()) {
                auto cb = reinterpret_cast<DADiskAppearedCallback>(r.callback);
                void* ctx = r.context;
                replay = [s, live = r.live, names = std::move(names), cb, ctx] {
                    for (const std::string& name : names)
                        if (*live)
                            cb(makeDisk(s, name), ctx);
                };
            }
        }
        s->regs.push_back(std::move(r));
    }
    if (replay)
        s->post(std::move(*replay));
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
    std::lock_guard l(session->m);
    std::erase_if(session->regs, [&](const Registration& r) {
        bool same = r.callback == callback && r.context == context;
        if (same)
            *r.live = false;
        return same;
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
    std::lock_guard l(session->m);
    for (const auto& [bsd, disk] : session->known) {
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
