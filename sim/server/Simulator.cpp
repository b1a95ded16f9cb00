/*
 * Runs the simulated driver: one World of devices is shown to each connected host as its own
 * registry and disks. handleFrame answers what a session sends, and a Hello gives it a full
 * snapshot. After that, refreshLocked compares each greeted session's view with what it was last
 * shown and sends the differences as events. saveLocked writes the world to state.json, which
 * create reads at the next start. Methods ending in Locked, and handleHello, run with m_ held by
 * the caller.
 */
#include "sim/server/Simulator.h"
#include "platform/jsondepth/JsonDepth.h"

#include "sim/model/DeviceLabel.h"

#include "platform/oslog/Immortal.h"
#include "platform/oslog/OSLog.h"
#include "sim/server/KextBundle.h"
#include "sim/server/SocketFolder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace sim {

namespace fs = std::filesystem;
namespace wire = platform::iokit::wire;
using nlohmann::json;

namespace {
const platform::oslog::Log& simLog()
{
    static const platform::oslog::Immortal<platform::oslog::Log> log("com.quiven.sim", "driver", "quiven-sim");
    return *log;
}
}  // namespace

// A saved state.json wins over the given scenario, and with neither the world starts from an empty
// object. Problems with the folder, the saved state or the world are returned before a Simulator
// exists, while a failed write of the driver bundle is only logged.
std::expected<std::shared_ptr<Simulator>, std::string> Simulator::create(Options options)
{
    if (options.root.empty())
        return std::unexpected("no state folder given");
    if (auto folder = prepareOwnFolder(options.root, "the state folder"); !folder)
        return std::unexpected(folder.error());
    std::error_code ec;
    json doc;
    fs::path statePath = fs::path(options.root) / "state.json";
    bool restarted = fs::exists(statePath);
    if (restarted) {
        std::ifstream in(statePath);
        auto saved = platform::jsondepth::parseJson(in);
        if (!saved && saved.error().kind == platform::jsondepth::ParseError::Kind::tooDeep)
            return std::unexpected("the saved state " + statePath.string() + " is " + saved.error().message);
        // A state file that exists but cannot be read ends the start instead of falling back to
        // the scenario, because the saveLocked() below would then replace it.
        if (!saved)
            return std::unexpected("the saved state " + statePath.string() + " does not parse");
        doc = std::move(*saved);
    } else if (options.scenario) {
        doc = *options.scenario;
    } else {
        doc = json::object();
    }
    auto world = World::fromJson(doc, options.selfHostId, options.selfHostName);
    if (!world)
        return std::unexpected(world.error());
    // A stand-in started again over its saved state has been off in between.
    if (restarted)
        for (auto& dev : world->devices)
            dev.powerCycle();
    const char* fuseEnv = std::getenv("QUIVEN_SIM_FUSE");
    // One of three is enough: the option, the environment variable set to exactly "1", or the
    // scenario's own flag. The scenario is asked even when the world came from the saved state.
    // This has to precede the move of options into the simulator.
    options.fuseVolumes = options.fuseVolumes || (fuseEnv && std::string(fuseEnv) == "1") ||
                          (options.scenario && options.scenario->is_object() &&
                           options.scenario->value("fuseVolumes", false));
    std::shared_ptr<Simulator> sim(new Simulator(std::move(options)));
    sim->world_ = std::move(*world);
    if (sim->options_.fuseVolumes)
        sim->fuse_ = std::make_unique<FuseVolumes>();
    sim->world_.addHost(sim->options_.selfHostId, sim->options_.selfHostName);
    // Mount points of an earlier run are stale links (or empty folders).
    fs::path volumes = fs::path(sim->options_.root) / "Volumes";
    fs::create_directories(volumes, ec);
    for (const auto& e : fs::directory_iterator(volumes, ec)) {
        // symlink_status does not follow links, so a link to a folder counts as a link and only
        // the link goes. fs::remove takes only empty folders; one with content stays and the error
        // lands in ec.
        auto st = e.symlink_status(ec);
        if (fs::is_symlink(st) || fs::is_directory(st))
            fs::remove(e.path(), ec);
    }
    if (!writeKextBundle(sim->options_.root, sim->world_.kextBundle, sim->options_.kextVersion))
        simLog().error("cannot write the driver bundle's Info.plist under " + sim->options_.root);
    std::lock_guard l(sim->m_);
    sim->saveLocked();  // ids chosen for a scenario's containers stay the same from now on
    // Done here and not in the constructor: scheduleRestartsLocked calls weak_from_this(), which
    // gives an empty pointer until a shared_ptr owns the object.
    sim->refreshLocked();
    sim->scheduleJobTick();
    return sim;
}

Simulator::~Simulator() { unmountVolumes(); }  // before the members the channels reach go

void Simulator::unmountVolumes()
{
    if (!fuse_)
        return;
    {
        std::lock_guard l(m_);
        fuse_->unmountAll();
    }
    // Waits after the block above has released m_, so other threads can take the lock meanwhile.
    fuse_->wait();
}

// The new session is listed at once, but refreshLocked passes over it until a Hello frame has set
// its hello flag.
std::shared_ptr<Session> Simulator::connect(Session::Output output)
{
    auto s = std::make_shared<Session>();
    s->output = std::move(output);
    std::lock_guard l(m_);
    s->id = nextSession_++;
    sessions_[s->id] = s;
    return s;
}

void Simulator::disconnect(const std::shared_ptr<Session>& session)
{
    std::lock_guard l(m_);
    sessions_.erase(session->id);
    // The upper 32 bits of a claim's value are the session id: a value of 0x300000005 shifts down
    // to 3, so it is dropped when session 3 ends.
    const size_t released = std::erase_if(claims_, [&](const auto& c) { return c.second >> 32 == session->id; });
    // Others may still hold this session; without an output its send() just returns false.
    session->output = nullptr;
    // A client that never declared its host and claimed no disk (a control command, a disk
    // tool of a script) was no host: its end changes nothing another client sees. Republishing
    // the whole registry to every host for it made each of hundreds of icon scripts cost as much
    // as a start.
    if (session->hello || released > 0)
        refreshLocked();
}

// Each answer carries the seq of the frame it replies to, while events go out with 0. Hello and
// Control take m_ here; handleCall is entered without it.
void Simulator::handleFrame(const std::shared_ptr<Session>& s, const wire::Frame& f)
{
    switch (f.type()) {
    case wire::Type::Ping:
        s->send(wire::frame(wire::Type::Pong, f.header.seq, f.payload));
        return;
    case wire::Type::Hello: {
        std::lock_guard l(m_);
        handleHello(*s, f);
        return;
    }
    case wire::Type::Control: {
        auto req = wire::parseJson(f.payload);
        json reply;
        if (!req || !req->is_object()) {
            reply = {{"error", "EINVAL"}, {"message", "a control request is one JSON object"}};
        } else {
            std::lock_guard l(m_);
            reply = controlLocked(*req, s.get());
        }
        // Sent after m_ is released, so a slow output does not hold up other threads.
        s->send(wire::jsonFrame(wire::Type::ControlReply, f.header.seq, reply));
        return;
    }
    case wire::Type::Call:
        handleCall(s, f);
        return;
    default:
        s->send(wire::jsonFrame(wire::Type::Error, f.header.seq,
                                {{"error", "EINVAL"}, {"message", "unknown frame type " + std::to_string(f.header.type)}}));
    }
}

void Simulator::handleHello(Session& s, const wire::Frame& f)
{
    auto req = wire::parseJson(f.payload);
    // On a non-const object, operator[] adds a null for a missing key, so an absent, a non-string
    // and an empty hostid all end in this error.
    if (!req || !req->is_object() || !(*req)["hostid"].is_string() || (*req)["hostid"].get<std::string>().empty()) {
        s.send(wire::jsonFrame(wire::Type::Error, f.header.seq, {{"error", "EINVAL"}, {"message", "hello needs a hostid"}}));
        return;
    }
    s.hostid = (*req)["hostid"];
    s.hostname = req->value("hostname", s.hostid);
    s.hello = true;
    // A repeated hello starts afresh: with both maps empty, the sync below takes each entry and
    // disk as new, gives the entries new ids and puts everything in the reply.
    s.published.clear();
    s.disks.clear();
    if (world_.addHost(s.hostid, s.hostname))
        saveLocked();
    syncMountsLocked();
    // Without the storage driver none of its values (quiven.kext.*) can be read.
    json snapshot = {{"hostid", world_.kextLoaded && world_.kextHostId ? s.hostid : std::string()}, {"hostname", s.hostname},
                     {"kextVersion", world_.kextLoaded ? options_.kextVersion : std::string()}};
    syncSessionLocked(s, true, &snapshot);
    s.send(wire::cborFrame(wire::Type::HelloReply, f.header.seq, snapshot));
    simLog().info("host " + s.hostid + " (" + s.hostname + ") connected");
}

void Simulator::refreshLocked()
{
    // The labels first: a plug loads one, a change of state redraws it.
    syncLabels(world_);
    // Events that announce the change come before it.
    for (auto& d : world_.devices)
        for (const JobEvent& e : d.jobs.takeBeforeChange())
            interestLocked(d, e.cntlid, DRIVER_MESSAGE_AER, aerArgument(e));
    releaseFormattedLocked();
    scheduleRestartsLocked();
    syncMountsLocked();
    // The sessions come last, so their views are built from the outcome of the steps above.
    for (auto& [id, s] : sessions_)
        if (s->hello)
            syncSessionLocked(*s, false, nullptr);
}

// Brings one session from what it was last shown to the present view, and keeps the result in
// s.published and s.disks for the next comparison. New entries and disks go into the snapshot on
// an initial call and become events on later ones. Events are sent at the end in the order
// gathered: vanished disks, ended entries, new or changed entries, then new or changed disks.
void Simulator::syncSessionLocked(Session& s, bool initial, json* snapshot)
{
    auto view = buildViewLocked(s.hostid);
    std::map<std::string, const ViewEntry*> byKey;
    // These pointers reach into view, so it must not grow or shrink while byKey is in use. Moving
    // the props out later leaves the keys, names and classes intact.
    for (const auto& e : view)
        byKey[e.key] = &e;
    std::vector<json> events;
    // Gone first, children before parents (the view lists parents first).
    std::vector<std::string> gone;
    for (const auto& [key, pub] : s.published)
        if (!byKey.count(key))
            gone.push_back(key);
    // Parents are published before their children, so the newest entries go first.
    std::sort(gone.begin(), gone.end(),
              [&](const std::string& a, const std::string& b) { return s.published[a].id > s.published[b].id; });
    // Disks of gone media disappear before their registry entries terminate.
    auto disks = buildDisksLocked(s.hostid);
    std::map<std::string, const ViewDisk*> diskByBsd;
    for (const auto& d : disks)
        diskByBsd[d.bsd] = &d;
    for (auto it = s.disks.begin(); it != s.disks.end();) {
        if (!diskByBsd.count(it->first)) {
            events.push_back({{"kind", "disk.disappeared"}, {"bsd", it->first}});
            it = s.disks.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& key : gone) {
        events.push_back({{"kind", "terminate"}, {"id", s.published[key].id}});
        s.published.erase(key);
    }
    json registry = json::array();
    // The view is this call's own: its values are moved where they go, not copied (a host's
    // first answer carries every entry of every container, as a driver's registry has them at once).
    for (auto& e : view) {
        auto it = s.published.find(e.key);
        json props = std::move(e.props);
        // Overrides are laid over the view's values before the comparison, so they win. Once an
        // override is gone, the next sync sends the view's own value again, or null if it has
        // none.
        if (auto o = overrides_.find(e.key); o != overrides_.end())
            props.update(o->second);
        if (it == s.published.end()) {
            // Relies on the view listing parents first, so the parent already has its id. An entry
            // without a parent key gets 0.
            uint64_t parent = e.parentKey.empty() ? 0 : s.published[e.parentKey].id;
            // One rising counter serves all sessions: the same key has different ids in two
            // sessions, and an entry that goes and comes back gets a new one. Children thus have
            // higher ids than their parents, which the sort of gone needs.
            PublishedEntry pub{nextEntryId_++, json::object()};
            pub.entry["id"] = pub.id;
            pub.entry["name"] = e.name;
            pub.entry["classes"] = e.classes;
            pub.entry["props"] = std::move(props);
            pub.entry["parent"] = parent;
            if (initial)
                registry.push_back(pub.entry);
            else
                events.push_back({{"kind", "publish"}, {"entry", pub.entry}});
            s.published.insert_or_assign(e.key, std::move(pub));
        } else {
            // Only differences are sent: going from {a:1, b:2} to {a:1, b:3} sends b with 3, and
            // going to {a:1} sends b with null, which marks it as removed.
            json& old = it->second.entry["props"];
            for (auto& [k, v] : props.items())
                if (!old.contains(k) || old[k] != v)
                    events.push_back({{"kind", "property"}, {"id", it->second.id}, {"key", k}, {"value", v}});
            for (auto& [k, v] : old.items())
                if (!props.contains(k))
                    events.push_back({{"kind", "property"}, {"id", it->second.id}, {"key", k}, {"value", nullptr}});
            old = props;
        }
    }
    // The registry path of the device a disk's media sits on (the first entry above it that is
    // no media: a partition's is its whole disk's), as the host's registry gives it
    // ("IOService:" and each entry's path element below the root); "" for an unpublished one.
    auto isMedia = [](const ViewEntry& e) {
        return std::find(e.classes.begin(), e.classes.end(), "IOMedia") != e.classes.end();
    };
    auto devicePath = [&](const std::string& mediaKey) {
        auto media = byKey.find(mediaKey);
        while (media != byKey.end() && isMedia(*media->second))
            media = byKey.find(media->second->parentKey);
        if (media == byKey.end())
            return std::string();
        std::string path;
        // Walks upwards and puts each element in front: C below B below the root gives "/C", then
        // "/B/C". The root itself adds no element.
        for (std::string k = media->first; k != "root";) {
            auto e = byKey.find(k);
            auto pub = s.published.find(k);
            if (e == byKey.end() || pub == s.published.end())
                return std::string();
            path = "/" + wire::pathElement(e->second->name, pub->second.id) + path;
            k = e->second->parentKey;
        }
        return "IOService:" + (path.empty() ? std::string("/") : path);
    };
    json diskList = json::array();
    for (auto& d : disks) {
        json desc = std::move(d.description);
        const auto media = s.published.find(d.mediaKey);
        // Has to follow the registry loop, where newly shown media get their ids; media that is
        // not published gives 0.
        desc["media"] = media != s.published.end() ? media->second.id : 0;
        if (std::string path = devicePath(d.mediaKey); !path.empty())
            desc["DADevicePath"] = std::move(path);
        json entry = json::object();
        entry["bsd"] = d.bsd;
        entry["description"] = std::move(desc);
        auto it = s.disks.find(d.bsd);
        if (it == s.disks.end()) {
            if (initial)
                diskList.push_back(entry);
            else
                events.push_back({{"kind", "disk.appeared"}, {"disk", entry}});
            s.disks.emplace(d.bsd, std::move(entry));
        } else if (it->second != entry) {
            json keys = json::array();
            for (auto& [k, v] : desc.items())
                if (!it->second["description"].contains(k) || it->second["description"][k] != v)
                    keys.push_back(k);
            for (auto& [k, v] : it->second["description"].items())
                if (!desc.contains(k))
                    keys.push_back(k);
            events.push_back({{"kind", "disk.changed"}, {"disk", entry}, {"keys", keys}});
            it->second = entry;
        }
    }
    if (snapshot) {
        (*snapshot)["root"] = s.published.count("root") ? s.published["root"].id : 0;
        (*snapshot)["registry"] = std::move(registry);
        (*snapshot)["disks"] = std::move(diskList);
    }
    for (const auto& ev : events)
        s.send(wire::cborFrame(wire::Type::Event, 0, ev));
}

// Writes a temporary file next to the state and renames it over the old one, so a failed write
// leaves the previous state.json in place. Failures are logged and not reported to the caller.
void Simulator::saveLocked()
{
    fs::path path = fs::path(options_.root) / "state.json";
    fs::path tmp = path;
    tmp += ".tmp";
    {
        // The file gets mode 0600 before any content is written, and keeps it through the rename.
        // The inner scope closes the stream before that rename.
        std::ofstream out(tmp, std::ios::trunc);
        if (!out) {
            simLog().error("cannot write " + tmp.string());
            return;
        }
        ::chmod(tmp.c_str(), 0600);
        out << world_.toJson().dump(2) << '\n';
        // Flushing brings out errors still hidden in the buffer, such as a full disk, while the
        // rename can still be skipped.
        if (!out.flush()) {
            simLog().error("cannot write " + tmp.string());
            return;
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec)
        simLog().error("cannot replace " + path.string() + ": " + ec.message());
}

json Simulator::state()
{
    std::lock_guard l(m_);
    return stateLocked();
}

// Takes m_ itself; code that already holds it, such as handleFrame, calls controlLocked instead.
json Simulator::control(const json& request, Session* from)
{
    std::lock_guard l(m_);
    return controlLocked(request, from);
}

// Only sets the flag and wakes those in waitForStop(). Restart timers that fire afterwards see the
// flag and leave their device as it is.
void Simulator::requestStop()
{
    std::lock_guard l(m_);
    stop_ = true;
    stopCv_.notify_all();
}

bool Simulator::stopRequested()
{
    std::lock_guard l(m_);
    return stop_;
}

void Simulator::waitForStop()
{
    std::unique_lock l(m_);
    // The condition is tested before sleeping, so a stop requested earlier returns at once, and a
    // wakeup without a stop goes back to waiting. m_ is free during the sleep.
    stopCv_.wait(l, [&] { return stop_; });
}

}  // namespace sim
