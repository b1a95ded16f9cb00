// Control commands: the `quiven-sim` commands, registry writes and user-client opening, each a
// row of one table and a handler. The commands on one device are in DeviceCommands.cpp, the
// injections in InjectControl.cpp, the DiskArbitration operations in DiskArbitration.cpp.
#include "sim/server/Simulator.h"

#include "sim/model/DeviceLabel.h"
#include "sim/server/ControlReply.h"

#include "platform/iokit/IOKit.h"
#include "platform/oslog/Immortal.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>

namespace sim {

namespace iok = platform::iokit;
using nlohmann::json;

// Callers recognise a failure by the presence of the "error" key, as hostAddLocked does with the
// reply to its connect, so a successful reply must not use that key.
json control::error(const std::string& code, const std::string& message)
{
    return {{"error", code}, {"message", message}};
}

// Absent, negative and unreadable values all give nullopt. Several callers turn that into 0 with
// value_or, so they cannot tell a missing key from a 0.
std::optional<uint64_t> control::number(const json& j, const char* key)
{
    auto it = j.find(key);
    if (it == j.end())
        return std::nullopt;
    // A JSON number may be held as signed even when it is positive, so the signed form is accepted
    // too once it is known not to be negative.
    if (it->is_number_unsigned() || (it->is_number_integer() && it->get<int64_t>() >= 0))
        return it->get<uint64_t>();
    if (it->is_string()) {
        try {
            // The whole text must be consumed: "0x10" reads 4 of 4 characters and gives 16, while
            // "12x" stops after 2 of 3 and is refused. Base 0 also means a leading zero selects
            // octal, so "010" is 8.
            size_t used = 0;
            // stoull throws when the text has no digits or the value does not fit. The catch below
            // swallows both, and the function ends in nullopt.
            uint64_t v = std::stoull(it->get<std::string>(), &used, 0);
            if (used == it->get<std::string>().size())
                return v;
        } catch (...) {
        }
    }
    return std::nullopt;
}

namespace {

using control::error;
using control::number;

// Finds the registry key behind an id by scanning what this session has published. An unknown id
// gives an empty key, which then fails the key shape tests in openLocked and setPropertyLocked, so
// neither needs a separate check.
std::string keyOf(const Session& s, uint64_t id)
{
    for (const auto& [key, pub] : s.published)
        if (pub.id == id)
            return key;
    return {};
}

}  // namespace

// A key that ends in a dot stands for a whole family of commands, and its handler gets the full op
// to tell them apart; other keys match exactly. The first member of a row tells controlLocked
// whether to resolve a device first. A handler may dereference c.device only in a row marked
// required. The transparent comparator allows lookup by string_view.
const std::map<std::string, Simulator::ControlCommand, std::less<>>& Simulator::controlTable()
{
    using C = const ControlCall&;
    constexpr auto none = ControlDevice::none, device = ControlDevice::required;
    using Table = std::map<std::string, ControlCommand, std::less<>>;
    // Immortal: a client's request may still come in while the process exits.
    static const platform::oslog::Immortal<Table> table(Table{
        {"jobs.", {none, [](Simulator& s, C c) { return s.jobControlLocked(c.op, c.request); }}},
        {"handoff.", {none, [](Simulator& s, C c) { return s.jobControlLocked(c.op, c.request); }}},
        {"thunderbolt", {none, [](Simulator& s, C c) { return s.cablingControlLocked(c.op, c.request); }}},
        {"cable", {none, [](Simulator& s, C c) { return s.cablingControlLocked(c.op, c.request); }}},
        {"state", {none, [](Simulator& s, C) { return s.stateLocked(); }}},
        {"restart.return", {none, [](Simulator& s, C c) { return s.restartControlLocked(c.request); }}},
        {"kext.dfu", {none, [](Simulator& s, C c) { return s.kextScriptLocked(c.op, c.request, c.from); }}},
        {"kext.check", {none, [](Simulator& s, C c) { return s.kextScriptLocked(c.op, c.request, c.from); }}},
        {"kext.set", {none, [](Simulator& s, C c) { return s.kextScriptLocked(c.op, c.request, c.from); }}},
        {"stop", {none, [](Simulator& s, C) { return s.stopLocked(); }}},
        {"sysctl", {none, [](Simulator& s, C c) { return s.sysctlLocked(c.request, c.from); }}},
        {"da.", {none, [](Simulator& s, C c) { return s.daControlLocked(c.op, c.request, c.from); }}},
        {"disk.", {none, [](Simulator& s, C c) { return s.diskToolLocked(c.op, c.request, c.from); }}},
        {"open", {none, [](Simulator& s, C c) { return s.openLocked(c.request, c.from); }}},
        {"close", {none, [](Simulator& s, C c) { return s.closeLocked(c.request, c.from); }}},
        {"setProperty", {none, [](Simulator& s, C c) { return s.setPropertyLocked(c.request, c.from); }}},
        {"host.add", {none, [](Simulator& s, C c) { return s.hostAddLocked(c.request, c.from); }}},
        {"volume.busy", {none, [](Simulator& s, C c) { return s.volumeBusyLocked(c.request); }}},
        {"release", {none, [](Simulator& s, C) { return s.releaseLocked(); }}},
        {"firmware.boot", {device, [](Simulator& s, C c) { return s.firmwareBootLocked(*c.device, c.request); }}},
        {"label", {device, [](Simulator& s, C c) { return s.labelPictureLocked(*c.device); }}},
        {"ble", {device, [](Simulator& s, C c) { return s.trackerLocked(*c.device, c.request); }}},
        {"io", {device, [](Simulator& s, C c) { return s.ioLocked(*c.device, c.request); }}},
        {"plug", {device, [](Simulator& s, C c) { return s.plugLocked(*c.device, true); }}},
        {"unplug", {device, [](Simulator& s, C c) { return s.plugLocked(*c.device, false); }}},
        {"power.cycle", {device, [](Simulator& s, C c) { return s.powerCycleLocked(*c.device); }}},
        {"connect", {device, [](Simulator& s, C c) { return s.connectLocked(*c.device, c.request); }}},
        {"disconnect", {device, [](Simulator& s, C c) { return s.disconnectLocked(*c.device, c.request); }}},
        {"port.state", {device, [](Simulator& s, C c) { return s.portStateLocked(*c.device, c.request); }}},
        {"attach", {device, [](Simulator& s, C c) { return s.attachLocked(*c.device, c.request, true); }}},
        {"detach", {device, [](Simulator& s, C c) { return s.attachLocked(*c.device, c.request, false); }}},
        {"inject", {ControlDevice::optional, [](Simulator& s, C c) { return s.injectLocked(c.device, c.request); }}},
    });
    return *table;
}

// Looks up the command, resolves its device if the row asks for one, and runs the handler.
// hostAddLocked also calls it to run a nested connect, so it can be entered again from inside a
// handler.
json Simulator::controlLocked(const json& req, Session* from)
{
    const std::string op = req.value("op", "");
    try {
        const auto& table = controlTable();
        auto it = table.find(op);
        // An exact name wins; only then is the part up to and including the first dot tried.
        // "da.mount" is not in the table, so "da." is looked up and found. "firmware.boot" matches
        // at once and never gets here.
        if (const size_t dot = op.find('.'); it == table.end() && dot != std::string::npos)
            it = table.find(std::string_view(op).substr(0, dot + 1));
        if (it == table.end())
            return error("EINVAL", "unknown command: " + op);
        const ControlCommand& command = it->second;
        Device* dev = nullptr;
        if (command.device != ControlDevice::none) {
            dev = world_.device(req.value("device", ""));
            // A missing device is accepted only for an optional row, and only when the request
            // does not name one. A name that matches nothing is an error even there, so a misspelt
            // device is not mistaken for none.
            if (!dev && !(command.device == ControlDevice::optional && !req.contains("device")))
                return error("ENOENT", "no such device: " + req.value("device", ""));
        }
        // Handlers read request fields with value() and get(), which throw when a field has the
        // wrong JSON type. The catch below turns that into an EINVAL reply, so they need no type
        // checks of their own for it.
        return command.handler(*this, {op, req, from, dev});
    } catch (const json::exception& e) {
        return error("EINVAL", e.what());
    }
}

// Only raises the flag and wakes every waiter; the requester still gets an ordinary reply.
json Simulator::stopLocked()
{
    stop_ = true;
    stopCv_.notify_all();
    return {{"result", 0}};
}

json Simulator::releaseLocked()
{
    // Completions held by a "hold" injection go out now, in the order they were held.
    auto held = std::move(held_);
    // A moved-from container is valid but its contents are unspecified, so it is emptied
    // explicitly. The loop then works on the local list and does not depend on held_ while
    // sending.
    held_.clear();
    // The sessions are held weakly, so a client that has gone away is skipped. Its completion
    // still counts in "released", which is the number taken off the list, not the number
    // delivered.
    for (auto& [weak, frame] : held)
        if (auto sp = weak.lock())
            sp->send(std::move(frame));
    return {{"result", 0}, {"released", held.size()}};
}

json Simulator::sysctlLocked(const json& req, Session* from)
{
    std::string name = req.value("name", "");
    if (!world_.kextLoaded)
        return error("ENOENT", "the storage driver is not loaded");
    if (name == "quiven.kext.version")
        return {{"value", options_.kextVersion}};
    // The host id is given only to a session that has said hello, and only while kextHostId is
    // set. Otherwise the request falls through to the same ENOENT as an unknown name.
    if (name == "quiven.kext.hostid" && from && from->hello && world_.kextHostId)
        return {{"value", from->hostid}};
    return error("ENOENT", "no such value: " + name);
}

// Opens a user client on a device object and hands back a connection number. Failures are reported
// as IOKit codes in "result" and not through error(), so the reply has the same shape whether the
// open works or not.
json Simulator::openLocked(const json& req, Session* from)
{
    if (!from || !from->hello)
        return {{"result", iok::kIOReturnNotReady}};
    std::string key = keyOf(*from, number(req, "id").value_or(0));
    // The key must be "dev/" plus one component: "dev/ab" passes, while "dev/ab/port/1" has
    // another slash after position 4 and is refused. Type 0 is the only one accepted.
    if (key.rfind("dev/", 0) != 0 || key.find('/', 4) != std::string::npos || req.value("type", 0u) != 0)
        return {{"result", iok::kIOReturnBadArgument}};
    // Injected failures are consulted after the arguments pass, so a malformed open gets
    // kIOReturnBadArgument and not the injected error.
    if (injections_.takeOpenFailure(key.substr(4)))
        return {{"result", iok::kIOReturnError}};
    // Numbers are counted per session and not handed out again after a close, so a stale number
    // does not reach a later connection.
    uint32_t id = from->nextConnection++;
    from->connections[id] = {key.substr(4), false};
    return {{"result", 0}, {"connection", id}};
}

json Simulator::closeLocked(const json& req, Session* from)
{
    if (!from || !from->hello)
        return {{"result", iok::kIOReturnNotReady}};
    // erase returns how many entries it removed, so closing an unknown or already closed
    // connection gives kIOReturnBadArgument.
    return {{"result", from->connections.erase(req.value("connection", 0u)) ? iok::kIOReturnSuccess
                                                                           : iok::kIOReturnBadArgument}};
}

// Lets a client write two registry properties: "name" on a storage object and "device-disconnect"
// on a device. The value is kept as an override under the object's key, apart from the modelled
// world, and refreshLocked runs afterwards.
json Simulator::setPropertyLocked(const json& req, Session* from)
{
    if (!from || !from->hello)
        return {{"result", iok::kIOReturnNotReady}};
    std::string key = keyOf(*from, number(req, "id").value_or(0));
    std::string prop = req.value("key", "");
    // The conditional yields a temporary whose life the reference extends. A missing value becomes
    // JSON null, which is neither a string nor a boolean and so fails both tests below.
    const json& value = req.contains("value") ? req["value"] : json();
    // A storage object has "/ns/" in its key but no "/media", which leaves out the media objects.
    // A device key has nothing after its one component.
    bool storage = key.find("/ns/") != std::string::npos && key.find("/media") == std::string::npos;
    bool device = key.rfind("dev/", 0) == 0 && key.find('/', 4) == std::string::npos;
    if (!((storage && prop == "name" && value.is_string()) ||
          (device && prop == "device-disconnect" && value.is_boolean())))
        return {{"result", iok::kIOReturnNotPermitted}};
    // Cuts the device's part out of the key: in "dev/ab/ns/1" the next slash is at 6, so 2
    // characters from position 4 give "ab". With no further slash the length is huge and substr
    // stops at the end of the key.
    if (injections_.takePropertyFailure(prop, key.substr(4, key.find('/', 4) - 4)))
        return {{"result", iok::kIOReturnError}};
    overrides_[key][prop] = value;
    refreshLocked();
    return {{"result", 0}};
}

// Adds a host and, when the request names a device, connects it there in the same command.
json Simulator::hostAddLocked(const json& req, Session* from)
{
    std::string hostid = req.value("hostid", "");
    if (hostid.empty())
        return error("EINVAL", "host add needs a hostid");
    world_.addHost(hostid, req.value("hostname", hostid));
    for (auto& h : world_.hosts)
        if (h.hostid == hostid) {
            // The current value is the default, so a request that leaves out hostdrv or hostosv
            // does not change it.
            h.hostdrv = req.value("hostdrv", h.hostdrv);
            h.hostosv = req.value("hostosv", h.hostosv);
        }
    if (req.contains("device")) {
        // Goes through controlLocked so that the device lookup and its error reply are the same as
        // for a plain connect. Port 0, the default, makes connectLocked choose the first free
        // port.
        json c = {{"op", "connect"}, {"device", req["device"]}, {"host", hostid}, {"port", req.value("port", 0)}};
        json r = controlLocked(c, from);
        if (r.contains("error"))
            return r;
    }
    saveLocked();
    refreshLocked();
    return {{"result", 0}};
}

json Simulator::volumeBusyLocked(const json& req)
{
    // Only a real JSON boolean will do; the text "on" or the number 1 is refused.
    if (!req.contains("busy") || !req["busy"].is_boolean())
        return error("EINVAL", "volume busy needs --uuid U and on or off");
    auto lower = [](std::string t) {
        // The unsigned char parameter matters: tolower is undefined for negative values, which a
        // plain char can hold.
        std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
        return t;
    };
    const std::string uuid = lower(req.value("uuid", ""));
    Volume* v = nullptr;
    // Searches every container of every device, comparing without regard to case. An empty uuid in
    // the request matches nothing, even if a volume has none. There is no early exit, so the last
    // match would win if two volumes shared a uuid.
    for (auto& d : world_.devices)
        for (auto& ns : d.namespaces)
            for (auto& vol : ns.volumes)
                if (!uuid.empty() && lower(vol.uuid) == uuid)
                    v = &vol;
    if (!v)
        return error("ENOENT", "no such volume: " + req.value("uuid", ""));
    // While this is set, da.unmount answers busy for the volume where it is mounted, unless the
    // unmount is forced.
    v->busy = req["busy"].get<bool>();
    saveLocked();
    return {{"result", 0}};
}

// Sends an interest event for one controller of the device, or for all of its controllers when
// cntlid is empty.
void Simulator::interestLocked(const Device& dev, std::optional<uint16_t> cntlid, uint32_t type, uint64_t arg)
{
    for (auto& [id, s] : sessions_) {
        if (!s->hello)
            continue;
        for (const auto& c : dev.controllers) {
            if (cntlid && c.cntlid != *cntlid)
                continue;
            // The event must carry the id under which this particular session knows the port, so
            // the key is looked up in each session's own published set. A session that was never
            // shown the port gets nothing.
            auto it = s->published.find(fmt::format("dev/{}/port/{}", dev.fguid, c.cntlid));
            if (it == s->published.end())
                continue;
            s->send(platform::iokit::wire::cborFrame(platform::iokit::wire::Type::Event, 0,
                                                     {{"kind", "interest"}, {"id", it->second.id}, {"type", type}, {"arg", arg}}));
        }
    }
}

// Builds a full snapshot of the simulated world: hosts, devices, disks as each active host sees
// them, mounts and armed injections. It changes nothing.
json Simulator::stateLocked()
{
    json out;
    out["hosts"] = json::array();
    // "connected" is about the other hosts: the entry marked "self" reports false even while it is
    // active.
    for (const auto& h : world_.hosts)
        out["hosts"].push_back({{"hostid", h.hostid}, {"hostname", h.hostname}, {"self", h.hostid == options_.selfHostId},
                                {"connected", hostActiveLocked(h.hostid) && h.hostid != options_.selfHostId}});
    out["devices"] = json::array();
    for (const auto& d : world_.devices) {
        json j = {{"fguid", d.fguid}, {"name", d.name}, {"platform", d.platform}, {"model", d.model},
                  {"plugged", d.plugged}, {"restarting", d.restarting != Device::RestartKind::none}, {"version", d.version}, {"fr", d.fr}, {"slot", d.slot},
                  {"recovery", {{"version", d.recoveryVersion}, {"fr", d.recoveryFr}}}, {"userClientVersion", d.publishedUserClientVersion},
                  {"ssds", d.ssds}, {"fans", d.fans}, {"coolers", d.coolers}, {"portCount", d.ports},
                  {"settings", d.settings.toJson()}, {"publicKey", d.key.publicHex}};
        if (d.platform == "quiven-tessuk")
            j["ble"] = d.ble.toJson();
        // What a firmware download left: the bytes staged so far and the committed version that
        // waits for a reset ("halt") to run.
        j["firmware"] = {{"stagedBytes", d.firmware.staging.size()},
                         {"pending", d.firmware.pending ? json(d.firmware.pending->version) : json(nullptr)}};
        if (d.maintenance.label)
            j["label"] = d.maintenance.label->state();
        j["ports"] = json::array();
        for (const auto& c : d.controllers) {
            // A controller can name a host the world does not know; its hostname is then reported
            // as empty.
            const Host* h = world_.host(c.hostid);
            // mdts is an exponent over 4096-byte units and is reported in bytes: 5 gives 32 * 4096
            // = 131072. The shift is done in 64 bits so that large exponents do not overflow an
            // int.
            j["ports"].push_back({{"port", c.port}, {"cntlid", c.cntlid}, {"hostid", c.hostid},
                                  {"hostname", h ? h->hostname : ""}, {"state", portStateName(c.state)},
                                  {"link", c.link}, {"mdts", (uint64_t{1} << d.mdts) * 4096}});
        }
        j["namespaces"] = json::array();
        for (const auto& n : d.namespaces) {
            json vols = json::array();
            for (const auto& v : n.volumes)
                vols.push_back({{"name", v.name}, {"kind", v.kind}, {"uuid", v.uuid}, {"leaf", v.leaf}, {"busy", v.busy}});
            // The size is in bytes, the block count times the block size of this container's
            // format.
            json ns = {{"nsid", n.nsid}, {"nguid", n.nguid}, {"name", n.name},
                       {"size", n.blocks * d.blockSize(n)}, {"lbaf", n.flbas}, {"pwd", n.pwd},
                       {"state", n.state}, {"attached", n.attached}, {"volumes", vols},
                       {"settings", n.settings.toJson(false)}};
            if (!n.projid.empty())
                ns["projid"] = n.projid;  // the project whose passkey protects it
            if (n.pwd != 0 && !n.unpublished.empty())
                ns["locked"] = n.unpublished;  // hosts that must authenticate before its disk shows
            j["namespaces"].push_back(std::move(ns));
        }
        // What was provisioned, without the keys: the organisation, and per project whether a
        // passkey has unlocked it and how many passkeys redeemed claims installed.
        j["organisation"] = d.security.org ? json{{"orgId", d.security.org->orgId}, {"kuuid", d.security.org->kuuid}}
                                           : json(nullptr);
        j["projects"] = json::array();
        for (const auto& [id, p] : d.security.projects)
            j["projects"].push_back(
                {{"projid", id}, {"locked", d.lockedProjects.count(id) > 0}, {"passkeys", p.passkeys.size()}});
        out["devices"].push_back(std::move(j));
    }
    out["disks"] = json::array();
    // Disks are listed per host, so a container that two active hosts can see appears once for
    // each, possibly under different bsd names.
    for (const auto& h : world_.hosts) {
        if (!hostActiveLocked(h.hostid))
            continue;
        for (const auto& d : buildDisksLocked(h.hostid))
            out["disks"].push_back({{"hostid", h.hostid}, {"bsd", d.bsd}, {"description", d.description}});
    }
    out["volumes"] = json::array();
    // A mount is keyed by host and volume uuid, so one volume mounted on two hosts gives two
    // entries.
    for (const auto& [key, path] : mounts_)
        out["volumes"].push_back({{"hostid", key.first}, {"uuid", key.second}, {"path", path}});
    out["injections"] = injections_.toJson();
    return out;
}

}  // namespace sim
