// Control commands: the `quiven-sim` commands, registry writes, user-client opening, the
// driver's named values and the DiskArbitration operations of the clients.
#include "sim/server/Simulator.h"

#include "sim/model/DeviceLabel.h"
#include "sim/model/Hex.h"

#include "platform/oslog/Immortal.h"
#include "sim/model/DeviceFaults.h"

#include "platform/iokit/IOKit.h"
#include "platform/iokit/user_client_request.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fmt/format.h>
#include <set>

namespace sim {

namespace fs = std::filesystem;
namespace iok = platform::iokit;
using nlohmann::json;

namespace {

// DiskArbitration statuses.
constexpr uint32_t kDAReturnBusy = 0xF8DA0002;
constexpr uint32_t kDAReturnBadArgument = 0xF8DA0003;
constexpr uint32_t kDAReturnExclusiveAccess = 0xF8DA0004;
constexpr uint32_t kDAReturnNotFound = 0xF8DA0006;
constexpr uint32_t kDAReturnNotMounted = 0xF8DA0007;
constexpr uint32_t kDAReturnUnsupported = 0xF8DA000C;
constexpr uint64_t kDAUnmountWhole = 0x00000001;
constexpr uint64_t kDAUnmountForce = 0x00080000;

json error(const std::string& code, const std::string& message) { return {{"error", code}, {"message", message}}; }

std::optional<uint64_t> number(const json& j, const char* key)
{
    auto it = j.find(key);
    if (it == j.end())
        return std::nullopt;
    if (it->is_number_unsigned() || (it->is_number_integer() && it->get<int64_t>() >= 0))
        return it->get<uint64_t>();
    if (it->is_string()) {
        try {
            size_t used = 0;
            uint64_t v = std::stoull(it->get<std::string>(), &used, 0);
            if (used == it->get<std::string>().size())
                return v;
        } catch (...) {
        }
    }
    return std::nullopt;
}

std::string keyOf(const Session& s, uint64_t id)
{
    for (const auto& [key, pub] : s.published)
        if (pub.id == id)
            return key;
    return {};
}

struct DiskRef {
    Device* device = nullptr;
    Namespace* ns = nullptr;
    int part = -1;  // -1 whole disk, 0 EFI, 1.. volumes
};

}  // namespace

json Simulator::controlLocked(const json& req, Session* from)
{
    const std::string op = req.value("op", "");
    try {
        if (op.rfind("jobs.", 0) == 0 || op.rfind("handoff.", 0) == 0)
            return jobControlLocked(op, req);
        if (op == "thunderbolt" || op == "cable")
            return cablingControlLocked(op, req);
        if (op == "state")
            return stateLocked();
        if (op == "restart.return")
            return restartControlLocked(req);
        if (op == "firmware.boot") {
            // The device restarts into its recovery firmware (slot 0) or its running one (1).
            Device* dev = world_.device(req.value("device", ""));
            if (!dev)
                return error("ENOENT", "no such device: " + req.value("device", ""));
            const auto slot = number(req, "slot");
            if (!slot || *slot > 1)
                return error("EINVAL", "--slot must be 0 or 1");
            if (!dev->plugged || dev->restarting != Device::RestartKind::none)
                return error("EINVAL", "the device is not running: " + dev->fguid);
            dev->slot = static_cast<int64_t>(*slot);
            dev->restarting = Device::RestartKind::firmware;
            dev->plugged = false;
            saveLocked();
            refreshLocked();
            return {{"result", 0}};
        }
        if (op == "kext.dfu" || op == "kext.check" || op == "kext.set")
            return kextScriptLocked(op, req, from);
        if (op == "label") {
            Device* dev = world_.device(req.value("device", ""));
            if (!dev)
                return error("ENOENT", "no such device: " + req.value("device", ""));
            if (!dev->maintenance.label)
                return error("ENOENT", "the device shows no label: " + dev->fguid);
            const std::vector<uint8_t> pgm = dev->maintenance.label->picture();
            return {{"result", 0}, {"pgm", hexText(pgm.data(), pgm.size())}};
        }
        if (op == "ble") {
            // The tracker and battery that page 0xEB reports; the client reads the page anew.
            Device* dev = world_.device(req.value("device", ""));
            if (!dev)
                return error("ENOENT", "no such device: " + req.value("device", ""));
            if (dev->platform != "quiven-tessuk")
                return error("EINVAL", "only the portable model has a tracker: " + dev->fguid);
            if (req.value("phonePair", false)) {
                if (auto paired = dev->ble.phonePair(dev->jobs.now()); !paired)
                    return error("EPERM", paired.error());
                saveLocked();
                return {{"result", 0}, {"ble", dev->ble.toJson()}};
            }
            json change = json::object();
            for (const char* key : {"pair", "charging", "charge"})
                if (req.contains(key))
                    change[key] = req[key];
            if (auto applied = dev->ble.apply(change); !applied)
                return error("EINVAL", applied.error());
            saveLocked();
            return {{"result", 0}, {"ble", dev->ble.toJson()}};
        }
        if (op == "stop") {
            stop_ = true;
            stopCv_.notify_all();
            return {{"result", 0}};
        }
        if (op == "sysctl") {
            std::string name = req.value("name", "");
            if (!world_.kextLoaded)
                return error("ENOENT", "the storage driver is not loaded");
            if (name == "quiven.kext.version")
                return {{"value", options_.kextVersion}};
            if (name == "quiven.kext.hostid" && from && from->hello && world_.kextHostId)
                return {{"value", from->hostid}};
            return error("ENOENT", "no such value: " + name);
        }
        if (op.rfind("da.", 0) == 0)
            return daControlLocked(op, req, from);
        if (op.rfind("disk.", 0) == 0)
            return diskToolLocked(op, req, from);
        if (op == "open" || op == "close" || op == "setProperty") {
            if (!from || !from->hello)
                return {{"result", iok::kIOReturnNotReady}};
            if (op == "close") {
                return {{"result", from->connections.erase(req.value("connection", 0u)) ? iok::kIOReturnSuccess
                                                                                       : iok::kIOReturnBadArgument}};
            }
            std::string key = keyOf(*from, number(req, "id").value_or(0));
            if (op == "open") {
                if (key.rfind("dev/", 0) != 0 || key.find('/', 4) != std::string::npos || req.value("type", 0u) != 0)
                    return {{"result", iok::kIOReturnBadArgument}};
                if (injections_.takeOpenFailure(key.substr(4)))
                    return {{"result", iok::kIOReturnError}};
                uint32_t id = from->nextConnection++;
                from->connections[id] = {key.substr(4), false};
                return {{"result", 0}, {"connection", id}};
            }
            std::string prop = req.value("key", "");
            const json& value = req.contains("value") ? req["value"] : json();
            bool storage = key.find("/ns/") != std::string::npos && key.find("/media") == std::string::npos;
            bool device = key.rfind("dev/", 0) == 0 && key.find('/', 4) == std::string::npos;
            if (!((storage && prop == "name" && value.is_string()) ||
                  (device && prop == "device-disconnect" && value.is_boolean())))
                return {{"result", iok::kIOReturnNotPermitted}};
            if (injections_.takePropertyFailure(prop, key.substr(4, key.find('/', 4) - 4)))
                return {{"result", iok::kIOReturnError}};
            overrides_[key][prop] = value;
            refreshLocked();
            return {{"result", 0}};
        }
        if (op == "host.add") {
            std::string hostid = req.value("hostid", "");
            if (hostid.empty())
                return error("EINVAL", "host add needs a hostid");
            world_.addHost(hostid, req.value("hostname", hostid));
            for (auto& h : world_.hosts)
                if (h.hostid == hostid) {
                    h.hostdrv = req.value("hostdrv", h.hostdrv);
                    h.hostosv = req.value("hostosv", h.hostosv);
                }
            if (req.contains("device")) {
                json c = {{"op", "connect"}, {"device", req["device"]}, {"host", hostid}, {"port", req.value("port", 0)}};
                json r = controlLocked(c, from);
                if (r.contains("error"))
                    return r;
            }
            saveLocked();
            refreshLocked();
            return {{"result", 0}};
        }
        if (op == "volume.busy") {
            if (!req.contains("busy") || !req["busy"].is_boolean())
                return error("EINVAL", "volume busy needs --uuid U and on or off");
            auto lower = [](std::string t) {
                std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
                return t;
            };
            const std::string uuid = lower(req.value("uuid", ""));
            Volume* v = nullptr;
            for (auto& d : world_.devices)
                for (auto& ns : d.namespaces)
                    for (auto& vol : ns.volumes)
                        if (!uuid.empty() && lower(vol.uuid) == uuid)
                            v = &vol;
            if (!v)
                return error("ENOENT", "no such volume: " + req.value("uuid", ""));
            v->busy = req["busy"].get<bool>();
            saveLocked();
            return {{"result", 0}};
        }
        if (op == "release") {
            // Completions held by a "hold" injection go out now, in the order they were held.
            auto held = std::move(held_);
            held_.clear();
            for (auto& [weak, frame] : held)
                if (auto sp = weak.lock())
                    sp->send(std::move(frame));
            return {{"result", 0}, {"released", held.size()}};
        }
        Device* dev = world_.device(req.value("device", ""));
        if (op == "plug" || op == "unplug" || op == "power.cycle" || op == "connect" || op == "disconnect" ||
            op == "port.state" || op == "attach" || op == "detach" || op == "inject") {
            if (!dev && !(op == "inject" && !req.contains("device")))
                return error("ENOENT", "no such device: " + req.value("device", ""));
        }
        if (op == "io") {
            if (!dev)
                return error("ENOENT", "no such device: " + req.value("device", ""));
            auto mode = ioModeNamed(req.value("mode", ""));
            if (!mode)
                return error("EINVAL", "--mode is rw, flush or idle");
            dev->ioMode = *mode;
            return {{"result", 0}};
        }
        if (op == "plug" || op == "unplug") {
            if (op == "unplug" && dev->plugged)
                dev->powerCycle();
            dev->plugged = op == "plug";
            dev->restarting = Device::RestartKind::none;
            for (const auto& ns : dev->namespaces)
                std::erase_if(ejected_, [&](const auto& e) { return e.second == ns.nguid; });
            saveLocked();
            refreshLocked();
            return {{"result", 0}};
        }
        if (op == "power.cycle") {
            // Off and on again: every host sees the device leave and return, with its projects
            // locked and its protected containers waiting for each host to authenticate.
            if (!dev->plugged || dev->restarting != Device::RestartKind::none)
                return error("EINVAL", "the device is not running: " + dev->fguid);
            dev->plugged = false;
            refreshLocked();
            dev->powerCycle();
            dev->plugged = true;
            for (const auto& ns : dev->namespaces)
                std::erase_if(ejected_, [&](const auto& e) { return e.second == ns.nguid; });
            saveLocked();
            refreshLocked();
            return {{"result", 0}};
        }
        if (op == "connect") {
            std::string host = req.value("host", "");
            if (host == "self")
                host = options_.selfHostId;
            if (!world_.host(host))
                return error("ENOENT", "no such host: " + host);
            int port = req.value("port", 0);
            if (port == 0)
                for (int p = 1; p <= dev->ports && port == 0; ++p)
                    if (!dev->controller(static_cast<uint16_t>(p)))
                        port = p;
            if (port < 1 || port > dev->ports || dev->controller(static_cast<uint16_t>(port)))
                return error("EBUSY", fmt::format("port {} of {} is not free", port, dev->name));
            dev->controllers.push_back({static_cast<uint16_t>(port), port, host, PortState::PS_QRUN});
            saveLocked();
            refreshLocked();
            return {{"result", 0}, {"cntlid", port}};
        }
        if (op == "disconnect") {
            auto cntlid = number(req, "cntlid").value_or(0);
            if (!std::erase_if(dev->controllers, [&](const Controller& c) { return c.cntlid == cntlid; }))
                return error("ENOENT", "no such controller");
            saveLocked();
            refreshLocked();
            return {{"result", 0}};
        }
        if (op == "port.state") {
            Controller* c = dev->controller(static_cast<uint16_t>(number(req, "cntlid").value_or(0)));
            auto st = portStateFromName(req.value("state", ""));
            const bool link = req.contains("link") && req["link"].is_string();
            if (!c || (!st && !(link && !req.contains("state"))))
                return error("EINVAL", "port.state needs an existing cntlid and a state name or a link");
            if (st)
                c->state = *st;
            if (link)
                c->link = req["link"].get<std::string>();
            saveLocked();
            refreshLocked();
            return {{"result", 0}};
        }
        if (op == "attach" || op == "detach") {
            Namespace* ns = nullptr;
            for (auto& n : dev->namespaces)
                if (n.nguid == req.value("nguid", "") || n.nsid == number(req, "nsid").value_or(0))
                    ns = &n;
            std::string host = req.value("host", "self");
            if (host == "self")
                host = options_.selfHostId;
            if (!ns || !world_.host(host))
                return error("ENOENT", "no such container or host");
            if (op == "attach")
                ns->attached.insert(host);
            else
                ns->attached.erase(host);
            saveLocked();
            refreshLocked();
            return {{"result", 0}};
        }
        if (op == "inject") {
            std::string type = req.value("type", "");
            if (type == "panic")
                return injectPanicLocked(req);
            if (type == "stall") {
                // Only a reset can stall, and it names its selector.
                if (number(req, "selector").value_or(0) != UC_METHOD_NSSR)
                    return error("EINVAL", "stall needs --selector 8");
                Injection i;
                i.action = Injection::Action::Stall;
                i.selector = UC_METHOD_NSSR;
                if (dev)
                    i.fguid = dev->fguid;
                injections_.add(i);
                return {{"result", 0}};
            }
            if (type == "fail" || type == "delay" || type == "hang" || type == "hold" || type == "reject") {
                Injection i;
                i.action = type == "fail" ? Injection::Action::Fail
                         : type == "delay" ? Injection::Action::Delay
                         : type == "hang" ? Injection::Action::Hang
                         : type == "hold" ? Injection::Action::Hold : Injection::Action::Reject;
                if (auto v = number(req, "selector"))
                    i.selector = static_cast<uint32_t>(*v);
                if (auto v = number(req, "opcode")) {
                    i.opcode = static_cast<uint8_t>(*v);
                    i.selector = UC_METHOD_ADMIN_CMD;
                }
                if (auto v = number(req, "lid")) {
                    if (i.opcode != NVME_OP_GET_LOG_PG || *v > 0xFF)
                        return error("EINVAL", "--lid needs --opcode 2 and a page id of 0-255");
                    i.lid = static_cast<uint8_t>(*v);
                }
                if (dev)
                    i.fguid = dev->fguid;
                if (req.value("open", false) || req.contains("property")) {
                    if (i.action != Injection::Action::Fail)
                        return error("EINVAL", "opening and registry writes can only be made to fail");
                    i.target = req.value("open", false) ? Injection::Target::Open : Injection::Target::Property;
                    i.property = req.value("property", "");
                    if (i.target == Injection::Target::Property && i.property.empty())
                        return error("EINVAL", "--property needs the key whose write fails");
                }
                i.status = static_cast<uint16_t>(number(req, "status").value_or(nvme::kGenericApplicationError));
                i.holdFails = i.action == Injection::Action::Hold && req.contains("status");
                i.cdw0 = static_cast<uint32_t>(number(req, "cdw0").value_or(0));
                i.delay = std::chrono::milliseconds(number(req, "ms").value_or(1000));
                injections_.add(i);
                return {{"result", 0}};
            }
            if (type == "da") {
                static const platform::oslog::Immortal<std::set<std::string>> ops(std::set<std::string>{"claim", "unmount", "mount", "eject", "rename"});
                auto st = number(req, "status");
                if (!ops->count(req.value("operation", "")) || !st || *st > 0xFFFFFFFF)
                    return error("EINVAL", "a DiskArbitration refusal needs --op claim|unmount|mount|eject|rename "
                                           "and a 32-bit --status");
                Injection i;
                i.target = Injection::Target::DiskArbitration;
                i.daOp = req["operation"].get<std::string>();
                i.daStatus = static_cast<uint32_t>(*st);
                i.bsd = req.value("bsd", "");
                injections_.add(i);
                return {{"result", 0}};
            }
            if (!dev)
                return error("EINVAL", "this injection needs a device");
            std::optional<uint16_t> cntlid;
            if (auto v = number(req, "cntlid"))
                cntlid = static_cast<uint16_t>(*v);
            if (type == "event") {
                // A raw message: any 32-bit type and pointer-sized argument, for what a driver
                // should never send.
                auto message = number(req, "message");
                auto raw = number(req, "arg");
                if (message || raw) {
                    if (!raw || (message && *message > 0xFFFFFFFF))
                        return error("EINVAL", "a raw message needs --arg N and a 32-bit --message");
                    interestLocked(*dev, cntlid, static_cast<uint32_t>(message.value_or(DRIVER_MESSAGE_AER)), *raw);
                    return {{"result", 0}};
                }
                auto code = number(req, "code");
                if (!code || *code > 0x7FF)
                    return error("EINVAL", "an event needs a code (type x 256 + information)");
                JobEvent e{cntlid, static_cast<uint16_t>(*code), static_cast<uint8_t>(number(req, "lid").value_or(0))};
                interestLocked(*dev, cntlid, DRIVER_MESSAGE_AER, aerArgument(e));
                return {{"result", 0}};
            }
            if (type == "job") {
                // The next recovery-firmware job of that name ends with --stat S, or is lost.
                const std::string name = req.value("name", "");
                if (!dev)
                    return error("ENOENT", "a job ending needs --device");
                if (name != "backup-dfu" && name != "restore-dfu")
                    return error("EINVAL", "--name must be backup-dfu or restore-dfu");
                const bool lost = req.value("lost", false);
                const auto stat = number(req, "stat");
                if (lost == stat.has_value() || (stat && *stat > 0xFFFF))
                    return error("EINVAL", "a job ending needs --stat 0-65535 or --lost");
                dev->jobs.armEnding(name, stat ? std::optional<int64_t>(int64_t(*stat)) : std::nullopt, lost);
                return {{"result", 0}};
            }
            if (type == "page") {
                auto lid = number(req, "lid");
                if (!lid || *lid > 0xFF || !req.contains("text") || !req["text"].is_string())
                    return error("EINVAL", "a page needs --lid 0-255 and --text");
                const auto reads = number(req, "reads");
                if (req.contains("reads") && (!reads || *reads == 0))
                    return error("EINVAL", "--reads needs a count of at least 1");
                pages_.arm(dev->fguid, static_cast<uint8_t>(*lid), req["text"].get<std::string>(), reads.value_or(1));
                return {{"result", 0}};
            }
            if (type == "refresh") {
                interestLocked(*dev, cntlid, DRIVER_MESSAGE_REFRESH, 0);
                return {{"result", 0}};
            }
            if (type == "fault") {
                json fault = req.value("fault", json::object());
                if (!fault.is_object())
                    return error("EINVAL", "a fault must be an object");
                if (req.contains("nsid")) {
                    Namespace* ns = dev->ns(static_cast<uint32_t>(number(req, "nsid").value_or(0)));
                    if (!ns)
                        return error("ENOENT", "no such container");
                    ns->state = "NSC_FAULTED";
                    fault = containerFault(*dev, *ns, fault);
                } else if (!fault.contains("event")) {
                    return error("EINVAL", "a fault needs an object with an \"event\"");
                } else {
                    fault = injectedFault(*dev, std::move(fault));
                }
                dev->faults.push_back(fault);
                saveLocked();
                refreshLocked();
                interestLocked(*dev, cntlid, DRIVER_MESSAGE_AER, 7 | 0x0C << 8);
                return {{"result", 0}, {"mguid", fault["mguid"]}};
            }
            return error("EINVAL", "unknown injection: " + type);
        }
    } catch (const json::exception& e) {
        return error("EINVAL", e.what());
    }
    return error("EINVAL", "unknown command: " + op);
}

void Simulator::interestLocked(const Device& dev, std::optional<uint16_t> cntlid, uint32_t type, uint64_t arg)
{
    for (auto& [id, s] : sessions_) {
        if (!s->hello)
            continue;
        for (const auto& c : dev.controllers) {
            if (cntlid && c.cntlid != *cntlid)
                continue;
            auto it = s->published.find(fmt::format("dev/{}/port/{}", dev.fguid, c.cntlid));
            if (it == s->published.end())
                continue;
            s->send(platform::iokit::wire::cborFrame(platform::iokit::wire::Type::Event, 0,
                                                     {{"kind", "interest"}, {"id", it->second.id}, {"type", type}, {"arg", arg}}));
        }
    }
}

json Simulator::daControlLocked(const std::string& op, const json& req, Session* from)
{
    if (!from || !from->hello)
        return error("EINVAL", "DiskArbitration needs a host");
    std::string bsd = req.value("bsd", "");
    auto status = [](uint32_t st) { return json{{"status", st}}; };
    if (!from->disks.count(bsd))
        return status(kDAReturnNotFound);
    // An armed refusal answers before anything else is looked at, and changes nothing.
    if (op != "da.unclaim")
        if (auto refusal = injections_.takeDiskRefusal(op.substr(3), bsd))
            return {{"status", refusal->daStatus}, {"dissenter", true}};
    // Each operation takes only the options DiskArbitration defines for it: force and whole for
    // an unmount, none for the others.
    const uint64_t options = number(req, "options").value_or(0);
    if (options & ~(op == "da.unmount" ? kDAUnmountForce | kDAUnmountWhole : 0))
        return status(kDAReturnBadArgument);
    DiskRef ref;
    for (auto& d : world_.devices)
        for (auto& ns : d.namespaces) {
            auto it = bsdNumbers_.find({from->hostid, ns.nguid});
            if (it == bsdNumbers_.end())
                continue;
            std::string whole = fmt::format("disk{}", it->second);
            if (bsd == whole) {
                ref = {&d, &ns, -1};
            } else if (bsd.rfind(whole + "s", 0) == 0) {
                int p = std::atoi(bsd.c_str() + whole.size() + 1);
                ref = {&d, &ns, p - 1};
            }
        }
    if (!ref.ns)
        return status(kDAReturnNotFound);
    std::string whole = bsd.substr(0, bsd.find('s', 4));
    // A claim belongs to one DiskArbitration session of one client.
    uint64_t claimant = from->id << 32 | (req.value("claimant", uint64_t{0}) & 0xFFFFFFFF);
    auto claimedByOther = [&](const std::string& name) {
        auto it = claims_.find({from->hostid, name});
        return it != claims_.end() && it->second != claimant;
    };
    if (op == "da.claim") {
        if (claimedByOther(bsd))
            return status(kDAReturnExclusiveAccess);
        claims_[{from->hostid, bsd}] = claimant;
        return status(0);
    }
    if (op == "da.unclaim") {
        // Any session of the process that holds the claim may end it (as a format ends the
        // claim its container's creation took); a new volume waiting for it then appears.
        auto it = claims_.find({from->hostid, bsd});
        if (it != claims_.end() && it->second >> 32 == from->id) {
            claims_.erase(it);
            if (!formatted_.empty())
                refreshLocked();
        }
        return status(0);
    }
    if (claimedByOther(bsd) || claimedByOther(whole))
        return status(kDAReturnExclusiveAccess);
    auto volumeOf = [&](int part) -> Volume* {
        return part >= 1 && part <= static_cast<int>(ref.ns->volumes.size()) ? &ref.ns->volumes[part - 1] : nullptr;
    };
    if (op == "da.mount") {
        Volume* v = volumeOf(ref.part);
        if (!v || !v->leaf)
            return status(kDAReturnUnsupported);
        if (mounts_.count({from->hostid, v->uuid}))
            return status(kDAReturnBusy);
        userUnmounted_.erase({from->hostid, v->uuid});
        if (mountVolumeLocked(from->hostid, *ref.ns, *v).empty())
            return status(kDAReturnBusy);
        refreshLocked();
        return status(0);
    }
    if (op == "da.unmount") {
        std::vector<Volume*> targets;
        if (ref.part == -1)
            for (auto& v : ref.ns->volumes)
                targets.push_back(&v);
        else if (Volume* v = volumeOf(ref.part))
            targets.push_back(v);
        // Open files keep every volume of the request mounted unless it is forced.
        if (!(options & kDAUnmountForce))
            for (Volume* v : targets)
                if (v->busy && mounts_.count({from->hostid, v->uuid}))
                    return status(kDAReturnBusy);
        bool any = false;
        for (Volume* v : targets) {
            if (!mounts_.count({from->hostid, v->uuid}))
                continue;
            unmountVolumeLocked(from->hostid, v->uuid);
            userUnmounted_.insert({from->hostid, v->uuid});
            any = true;
        }
        if (!any)
            return status(kDAReturnNotMounted);
        refreshLocked();
        return status(0);
    }
    if (op == "da.eject") {
        if (ref.part != -1)
            return status(kDAReturnUnsupported);
        for (const auto& v : ref.ns->volumes)
            if (mounts_.count({from->hostid, v.uuid}))
                return status(kDAReturnBusy);
        ejected_.insert({from->hostid, ref.ns->nguid});
        std::erase_if(claims_, [&](const auto& c) { return c.first.first == from->hostid && c.first.second.rfind(whole, 0) == 0; });
        refreshLocked();
        return status(0);
    }
    if (op == "da.rename") {
        Volume* v = volumeOf(ref.part);
        std::string name = req.value("name", "");
        if (!v)
            return status(kDAReturnUnsupported);
        if (name.empty() || name.find('/') != std::string::npos || name.size() > 255)
            return status(kDAReturnBadArgument);
        v->name = name;
        if (mounts_.count({from->hostid, v->uuid})) {
            unmountVolumeLocked(from->hostid, v->uuid);
            mountVolumeLocked(from->hostid, *ref.ns, *v);
        }
        saveLocked();
        refreshLocked();
        return status(0);
    }
    return error("EINVAL", "unknown DiskArbitration operation: " + op);
}

json Simulator::stateLocked()
{
    json out;
    out["hosts"] = json::array();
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
            const Host* h = world_.host(c.hostid);
            j["ports"].push_back({{"port", c.port}, {"cntlid", c.cntlid}, {"hostid", c.hostid},
                                  {"hostname", h ? h->hostname : ""}, {"state", portStateName(c.state)},
                                  {"link", c.link}, {"mdts", (uint64_t{1} << d.mdts) * 4096}});
        }
        j["namespaces"] = json::array();
        for (const auto& n : d.namespaces) {
            json vols = json::array();
            for (const auto& v : n.volumes)
                vols.push_back({{"name", v.name}, {"kind", v.kind}, {"uuid", v.uuid}, {"leaf", v.leaf}, {"busy", v.busy}});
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
    for (const auto& h : world_.hosts) {
        if (!hostActiveLocked(h.hostid))
            continue;
        for (const auto& d : buildDisksLocked(h.hostid))
            out["disks"].push_back({{"hostid", h.hostid}, {"bsd", d.bsd}, {"description", d.description}});
    }
    out["volumes"] = json::array();
    for (const auto& [key, path] : mounts_)
        out["volumes"].push_back({{"hostid", key.first}, {"uuid", key.second}, {"path", path}});
    out["injections"] = injections_.toJson();
    return out;
}

}  // namespace sim
