/*
 * Builds the simulated hosts and devices from a scenario or the saved state, checks them, and
 * writes them back as JSON that the same reader accepts. Hosts are read first, then the kext
 * values, then each device through a chain of readers whose order matters: later ones use the
 * platform, GUID, ports and LBA formats that earlier ones set. Errors travel up as text, and
 * exceptions of the JSON library are caught at the top. Checks that span devices run last, when
 * all of them are known.
 */
#include "sim/model/World.h"

#include "sim/model/Guid.h"
#include "sim/model/Hex.h"
#include "sim/model/LabelSeed.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fmt/format.h>

namespace sim {

using nlohmann::json;

namespace {

// Takes either a plain string or an object with a "host" member, so attachment lists and whole
// connection objects can both be passed. "self" stands for the id the caller gives; other ids come
// back unchanged, and whether the world knows them is not checked here.
std::string resolveHost(const json& ref, const std::string& selfId)
{
    std::string h = ref.is_string() ? ref.get<std::string>() : ref.value("host", "");
    return h == "self" ? selfId : h;
}

// A scenario gives "password" in the clear; the saved state keeps only "secret" {salt, hash}.
void secretFromJson(const json& j, Secret& out)
{
    // "secret" wins when both are present. It is taken as it stands, since the password cannot be
    // had back from the hash; a clear password gets a new salt on each load.
    if (j.contains("secret")) {
        out.salt = j["secret"].value("salt", "");
        out.hash = j["secret"].value("hash", "");
    } else if (j.contains("password")) {
        std::string pw = j["password"].get<std::string>();
        out.set(pw);
        wipe(pw);
    }
}

json secretToJson(const Secret& s)
{
    return {{"salt", s.salt}, {"hash", s.hash}};
}

// "installVolume": true (the defaults), an object {name, kind, model, uuid}, or false / absent.
std::expected<std::optional<InstallVolume>, std::string> installVolumeFromJson(const json& j, const Device& dev)
{
    // The caller passes null for a missing member, so absent, null and false all mean no volume.
    // That is a success with an empty optional, apart from the error cases below.
    if (j.is_null() || (j.is_boolean() && !j.get<bool>()))
        return std::nullopt;
    if (!j.is_boolean() && !j.is_object())
        return std::unexpected("installVolume must be true, false or an object");
    InstallVolume iv;
    // For true an empty object takes the place of the settings, so each value() below falls back
    // to its default by the same path as a partly filled object.
    const json o = j.is_object() ? j : json::object();
    iv.name = o.value("name", iv.name);
    iv.kind = o.value("kind", iv.kind);
    iv.model = o.value("model", dev.platform);
    iv.uuid = o.value("uuid", uuidFromSeed(dev.fguid + "/install"));
    if (iv.name.empty())
        return std::unexpected("installVolume needs a name");
    return iv;
}

// The members are ms, lbads and rp, and lbads is a power of two: 12 means blocks of 4096 bytes, 9
// blocks of 512. A container's "lbaf" is an index into this list, so changing the order changes
// the block size of containers that name one.
std::vector<LbaFormat> defaultFormats()
{
    return {{0, 12, 0}, {0, 9, 1}, {0, 12, 0}};
}

using Read = std::expected<void, std::string>;

std::unexpected<std::string> deviceError(const Device& dev, const std::string& what)
{
    return std::unexpected("device " + dev.name + ": " + what);
}

// Its model, names, GUID, firmware versions and the limits and version its user client reports.
Read readIdentity(const json& d, size_t index, Device& dev)
{
    // Read first, because the seed name, the version text and the container limit below all depend
    // on the platform.
    dev.platform = d.value("platform", "quiven-dorvex");
    // A device without a name reports none until one is set; its GUID's seed stays the model's.
    dev.name = d.value("name", "");
    const std::string seedName = d.value("name", dev.platform == "quiven-tessuk" ? "Tessuk" : "Dorvex");
    // The index keeps devices with the same name apart: the first device of a scenario, if it has
    // neither name nor platform, is seeded with "device/0/Dorvex". Moving a device within the list
    // therefore changes the seed, unless its fguid is given.
    dev.fguid = d.value("fguid", guidFromSeed(fmt::format("device/{}/{}", index, seedName)));
    if (!guidDeviceBytes(dev.fguid))
        return deviceError(dev, "fguid is not a GUID: " + dev.fguid);
    dev.model = d.value("model", "");
    // The number counts from 1 and is padded to eight digits, so the device at index 0 gets
    // QV00000001.
    dev.serial = d.value("serial", fmt::format("QV{:08d}", index + 1));
    // The version text in the form the update check reads: image name, version, build, attributes.
    dev.version = d.value("version", dev.platform + "-1-0.0-1+R");
    dev.fr = d.value("fr", "1.0.0");
    dev.slot = d.value("slot", int64_t{1});
    const json recovery = d.value("recovery", json::object());
    if (!recovery.is_object())
        return deviceError(dev, "recovery must be an object {version, fr}");
    // Without values of its own the recovery image reports the same version and fr as the running
    // one, so both must have been read before this.
    dev.recoveryVersion = recovery.value("version", dev.version);
    dev.recoveryFr = recovery.value("fr", dev.fr);
    dev.poolState = d.value("poolState", std::string("PLS_ONLINE"));
    dev.maxContainers = d.value("maxContainers", dev.platform == "quiven-tessuk" ? int64_t{16} : int64_t{64});
    if (dev.maxContainers < 0)
        return deviceError(dev, "maxContainers must not be negative");
    // A number is the user client's version; a text or null is what the registry shows instead.
    const json ucv = d.contains("userClientVersion") ? d["userClientVersion"] : json(3);
    // The JSON library keeps signed and unsigned integers apart. A parsed 3 is unsigned, but the
    // default json(3) is built from an int and is signed, so the second test is needed to accept
    // it. The range check that follows calls get only when this is true, so a text or null is not
    // converted.
    bool versionNumber = ucv.is_number_unsigned() || (ucv.is_number_integer() && ucv.get<int64_t>() >= 0);
    if (!(versionNumber || ucv.is_string() || ucv.is_null()) || (versionNumber && ucv.get<uint64_t>() > UINT32_MAX))
        return deviceError(dev, "userClientVersion must be a 32-bit version, a text or null");
    // The value is also kept as given, because toJson writes it back in that form; the numeric
    // field is 0 for a text or null.
    dev.publishedUserClientVersion = ucv;
    dev.userClientVersion = versionNumber ? ucv.get<uint32_t>() : 0;
    return {};
}

// Its ports, drives, fans and capacity; the faults it holds and how worn its drives are.
Read readHardware(const json& d, Device& dev)
{
    dev.ports = d.value("ports", 1);
    dev.ssds = d.value("ssds", 1);
    dev.fans = d.value("fans", 0);
    dev.coolers = d.value("coolers", 0);
    dev.mdts = d.value("mdts", uint8_t{5});
    dev.capacity = d.value("capacity", uint64_t{4'000'000'000'000});
    dev.plugged = d.value("plugged", true);
    dev.pciVendor = d.value("pciVendor", dev.pciVendor);
    dev.faults = d.value("faults", json::array());
    if (!dev.faults.is_array())
        return deviceError(dev, "faults must be a list");
    // The page files each fault under its mguid: a scenario's fault without one gets one.
    for (size_t i = 0; i < dev.faults.size(); ++i) {
        // Taken by reference, so the added mguid lands in the device's own list and is saved with
        // it; the next load then finds it and makes no new one.
        json& f = dev.faults[i];
        if (!f.is_object())
            return deviceError(dev, "a fault must be an object");
        if (!f.contains("mguid"))
            f["mguid"] = guidFromSeed(fmt::format("{}/fault/{}", dev.fguid, i));
    }
    dev.firmware.needsNssr = d.value("fwNeedsNssr", true);
    const json wear = d.value("ssdWear", json::array());
    if (!wear.is_array())
        return deviceError(dev, "ssdWear must be a list");
    for (const auto& w : wear) {
        if (!w.is_number_integer())
            return deviceError(dev, "ssdWear must hold integers");
        dev.ssdWear.push_back(w.get<int64_t>());
    }
    return {};
}

// The drives it has lost, and the portable model's label and its resources.
Read readMaintenance(const json& d, Device& dev)
{
    for (const auto& i : d.value("orphanedSsds", json::array()))
        dev.maintenance.orphanedSsds.insert(i.get<int>());
    // toJson does not write this time, so each load sets it afresh to the present, in whole
    // seconds since the epoch.
    dev.maintenance.orphanedSince =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()).time_since_epoch().count();
    if (d.contains("label")) {
        if (dev.platform != "quiven-tessuk")
            return deviceError(dev, "only the portable model has a label");
        if (auto seeded = seedLabel(d["label"], dev.maintenance.resources); !seeded)
            return deviceError(dev, seeded.error());
    }
    // Read after the label, so an entry with the same type and id replaces one that is already
    // there. toJson writes only this list and not the label, which makes it the form in which a
    // saved label comes back.
    for (const auto& r : d.value("resources", json::array()))
        dev.maintenance.resources[{r.value("type", 0u), r.value("id", 0u)}] = hexBytes(r.value("data", ""));
    return {};
}

// Its password, settings, tracker, signing key, locked projects and what its I/O is doing.
Read readOwnState(const json& d, Device& dev)
{
    secretFromJson(d, dev.password);
    dev.settings = DeviceSettings::fromJson(d.value("settings", json::object()));
    if (d.contains("ble")) {
        if (dev.platform != "quiven-tessuk")
            return deviceError(dev, "only the portable model has a tracker");
        auto tracker = DeviceTracker::fromJson(d["ble"]);
        if (!tracker)
            return deviceError(dev, tracker.error());
        dev.ble = *tracker;
    }
    // The evaluation order carries the logic: a key that is given and loads is kept, and generate
    // runs only when there is none or it does not load. The device is refused only if generate
    // fails too.
    if (!(d.contains("deviceKey") && dev.key.load(d["deviceKey"].get<std::string>())) && !dev.key.generate())
        return deviceError(dev, "cannot make its signing key");
    for (const auto& p : d.value("lockedProjects", json::array()))
        dev.lockedProjects.insert(p.get<std::string>());
    // "ioActive": true, of older scenarios and saved states, is reading and writing.
    dev.ioMode = d.value("ioActive", false) ? Device::IoMode::rw : Device::IoMode::idle;
    // Read after "ioActive", so "io" wins when both are present; it is also the only one of the
    // two that toJson writes.
    if (d.contains("io")) {
        auto mode = d["io"].is_string() ? ioModeNamed(d["io"].get<std::string>()) : std::nullopt;
        if (!mode)
            return deviceError(dev, "\"io\" is \"idle\", \"rw\" or \"flush\"");
        dev.ioMode = *mode;
    }
    return {};
}

// One host's connection to one of the device's ports.
std::expected<Controller, std::string> controllerFromJson(const json& c, Device& dev, const std::string& selfId)
{
    Controller ctl;
    ctl.port = c.value("port", 1);
    // Needs dev.ports, which readHardware has set by now. Ports count from 1, so with two ports 1
    // and 2 are accepted and 0 and 3 are refused.
    if (ctl.port < 1 || ctl.port > dev.ports)
        return std::unexpected(fmt::format("device {}: port {} does not exist", dev.name, ctl.port));
    // The controller id is the port number, which is why the lookup by cntlid at the end finds a
    // port that is used twice, and why toJson saves only the port.
    ctl.cntlid = static_cast<uint16_t>(ctl.port);
    ctl.hostid = resolveHost(c, selfId);
    auto st = portStateFromName(c.value("state", "PS_QRUN"));
    if (!st)
        return deviceError(dev, "unknown port state");
    ctl.state = *st;
    ctl.portError = c.value("portError", false);
    // Passing the field itself as the default keeps what Controller starts with when the scenario
    // says nothing.
    ctl.link = c.value("link", ctl.link);
    ctl.loop = c.value("loop", ctl.loop);
    ctl.aer = c.value("aer", ctl.aer);
    ctl.driver = c.value("driver", "quiven");
    if (ctl.driver != "quiven" && ctl.driver != "nvme")
        return deviceError(dev, "driver must be \"quiven\" or \"nvme\"");
    auto cabling = ConnectionCabling::fromJson(c);
    if (!cabling)
        return deviceError(dev, cabling.error());
    ctl.cabling = *cabling;
    ctl.pci = c.value("pci", json());
    // Stays unset when the member is missing, so toJson can tell a value that was given from none.
    if (c.contains("mdts"))
        ctl.publishedMdts = c["mdts"].get<uint64_t>();
    if (!ctl.pci.is_null() && !ctl.pci.is_object())
        return deviceError(dev, "pci must be an object");
    // Looks only at controllers already in the device, so the caller must add each one before it
    // reads the next.
    if (dev.controller(ctl.cntlid))
        return std::unexpected(fmt::format("device {}: port {} connected twice", dev.name, ctl.port));
    return ctl;
}

std::vector<Volume> volumesFromJson(const json& n, const Namespace& ns)
{
    std::vector<Volume> out;
    int vi = 0;
    for (const auto& v : n.value("volumes", json::array())) {
        Volume vol;
        vol.name = v.value("name", ns.name);
        vol.kind = v.value("kind", "apfs");
        // The default argument is evaluated even when "uuid" is given, so vi counts every volume:
        // the second one is seeded with "/vol/1" whether or not the first brought its own uuid.
        vol.uuid = v.value("uuid", uuidFromSeed(ns.nguid + "/vol/" + std::to_string(vi++)));
        vol.leaf = v.value("leaf", true);
        vol.busy = v.value("busy", false);
        out.push_back(vol);
    }
    return out;
}

// One container; `nextNsid` is the id one without its own takes, and moves past each one given.
std::expected<Namespace, std::string> namespaceFromJson(const json& n, Device& dev, uint32_t& nextNsid,
                                                        const std::string& selfId)
{
    Namespace ns;
    ns.nsid = n.value("nsid", nextNsid);
    // The maximum keeps the counter from falling back. Containers with no id, 5, 2 and no id get
    // 1, 5, 2 and 6.
    nextNsid = std::max(nextNsid, ns.nsid + 1);
    ns.name = n.value("name", "");
    ns.nguid = n.value("nguid", guidFromSeed(dev.fguid + "/ns/" + std::to_string(ns.nsid)));
    if (!guidDeviceBytes(ns.nguid))
        return std::unexpected("container " + ns.name + ": nguid is not a GUID");
    // The value is an index into the device's formats, which deviceFromJson must fill before it
    // reads containers. The check also has to come before the block size is asked for.
    ns.flbas = n.value("lbaf", uint8_t{0});
    if (ns.flbas >= dev.lbaFormats.size())
        return std::unexpected("container " + ns.name + ": no such LBA format");
    uint64_t bs = dev.blockSize(ns);
    // "blocks" is exact and wins; otherwise "size" in bytes is divided by the block size and
    // rounded down. The default size with 4096-byte blocks gives 244140625 blocks, and a size of
    // 1000000 gives 244.
    ns.blocks = n.contains("blocks") ? n["blocks"].get<uint64_t>() : n.value("size", uint64_t{1'000'000'000'000}) / bs;
    ns.pwd = n.value("pwd", 0);
    if (ns.pwd < 0 || ns.pwd > 3)
        return std::unexpected("container " + ns.name + ": pwd must be 0-3");
    ns.state = n.value("state", "NSC_ONLINE");
    ns.ctime = n.value("ctime", int64_t{1'700'000'000});
    for (const auto& h : n.value("attached", json::array()))
        ns.attached.insert(resolveHost(h, selfId));
    secretFromJson(n, ns.secret);
    ns.projid = n.value("projid", "");
    ns.hidden = n.value("hidden", false);
    // Hosts that have the container attached but must authenticate it before its disk
    // shows, as after a power cycle.
    if (n.contains("locked") && !n["locked"].is_array())
        return std::unexpected("container " + ns.name + ": locked must be a list of hosts");
    // Works on "attached" and pwd, so both are read before it. A locked host must be in the
    // attached set, and the container must have a password mode other than 0.
    for (const auto& h : n.value("locked", json::array())) {
        const std::string host = resolveHost(h, selfId);
        if (!ns.attached.count(host))
            return std::unexpected("container " + ns.name + ": locked on " + host + ", which it is not attached to");
        if (ns.pwd == 0)
            return std::unexpected("container " + ns.name + ": locked needs a password (pwd 1-3)");
        ns.unpublished.insert(host);
    }
    ns.settings = ContainerSettings::fromJson(n.value("settings", json::object()));
    // A container whose settings bring no key gets a random one here. toJson saves it, so later
    // loads of the saved state keep the same key.
    ns.settings.ensureKey();
    ns.volumes = volumesFromJson(n, ns);
    // Compares with the containers already added, as the caller appends this one only after it is
    // returned.
    if (dev.ns(ns.nsid))
        return std::unexpected(fmt::format("device {}: nsid {} used twice", dev.name, ns.nsid));
    return ns;
}

// Its hosts' connections, its containers, the install volume it presents and its jobs.
Read readContents(const json& d, Device& dev, const std::string& selfId)
{
    for (const auto& c : d.value("connections", json::array())) {
        auto ctl = controllerFromJson(c, dev, selfId);
        if (!ctl)
            return std::unexpected(ctl.error());
        dev.controllers.push_back(*ctl);
    }
    // Shared by all containers of the device through the reference parameter, so numbering starts
    // at 1 for each device.
    uint32_t nextNsid = 1;
    for (const auto& n : d.value("namespaces", json::array())) {
        auto ns = namespaceFromJson(n, dev, nextNsid, selfId);
        if (!ns)
            return std::unexpected(ns.error());
        dev.namespaces.push_back(std::move(*ns));
    }
    // A missing member is passed on as null, which the reader takes as no volume.
    auto installVolume = installVolumeFromJson(d.value("installVolume", json()), dev);
    if (!installVolume)
        return deviceError(dev, installVolume.error());
    dev.installVolume = *installVolume;
    int64_t nextJobid = 1;
    for (const auto& j : d.value("jobs", json::array())) {
        auto job = jobFromJson(j, nextJobid);
        if (!job)
            return deviceError(dev, job.error());
        // Works like the container ids: the next default lies past the highest job id seen so far.
        // The id is read before the job is moved away.
        nextJobid = std::max(nextJobid, job->jobid + 1);
        dev.jobs.seed(std::move(*job));
    }
    return {};
}

// Runs the readers in the order their data needs: identity before all, because the others use the
// platform, the name and the GUID; hardware before connections, which check the port count;
// formats before containers, which index them. The first error ends the reading, and the
// half-built device is dropped.
std::expected<Device, std::string> deviceFromJson(const json& d, size_t index, const std::string& selfId)
{
    Device dev;
    if (auto read = readIdentity(d, index, dev); !read)
        return std::unexpected(read.error());
    if (auto read = readHardware(d, dev); !read)
        return std::unexpected(read.error());
    if (auto read = readMaintenance(d, dev); !read)
        return std::unexpected(read.error());
    if (auto read = readOwnState(d, dev); !read)
        return std::unexpected(read.error());
    auto cabling = DeviceCabling::fromJson(d, selfId);
    if (!cabling)
        return deviceError(dev, cabling.error());
    dev.cabling = *cabling;
    dev.security = securityFromJson(d);
    // A given list replaces the default formats as a whole. Members left out of an entry mean ms
    // 0, 4096-byte blocks and rp 0.
    if (d.contains("lbaFormats")) {
        for (const auto& f : d["lbaFormats"])
            dev.lbaFormats.push_back({f.value("ms", uint16_t{0}), f.value("lbads", uint8_t{12}), f.value("rp", uint8_t{0})});
    } else {
        dev.lbaFormats = defaultFormats();
    }
    if (auto read = readContents(d, dev, selfId); !read)
        return std::unexpected(read.error());
    return dev;
}

}  // namespace

// An unknown name gives an empty optional, which readOwnState turns into an error. The names must
// match those of ioModeName, since the saved state is written with the one and read with the
// other.
std::optional<Device::IoMode> ioModeNamed(const std::string& name)
{
    if (name == "idle")
        return Device::IoMode::idle;
    if (name == "rw")
        return Device::IoMode::rw;
    if (name == "flush")
        return Device::IoMode::flush;
    return std::nullopt;
}

const char* ioModeName(Device::IoMode mode)
{
    switch (mode) {
    case Device::IoMode::rw: return "rw";
    case Device::IoMode::flush: return "flush";
    // Leaves the switch for the return below, which also gives a result for a value outside the
    // enumeration.
    case Device::IoMode::idle: break;
    }
    return "idle";
}

// Counts one operation per millisecond of the step. In rw mode 250 ms add 250 to reads, writes and
// flushes alike; in flush mode they add to flushes only, and an idle device does not change.
void advanceIo(Device& device, uint64_t ms)
{
    if (device.ioMode == Device::IoMode::rw) {
        device.io.reads += ms;
        device.io.writes += ms;
    }
    if (device.ioMode != Device::IoMode::idle)
        device.io.flushes += ms;
}

std::expected<World, std::string> World::fromJson(const json& doc, const std::string& selfId,
                                                  const std::string& selfName)
{
    if (!doc.is_object())
        return std::unexpected("the scenario is not a JSON object");
    World w;
    // The value() and get() calls in here and in the device readers throw when a member has the
    // wrong type. The handler below turns that into an error text, so such input fails the load
    // like the other errors.
    try {
        for (const auto& h : doc.value("hosts", json::array())) {
            std::string id;
            if (h.value("self", false)) {
                id = selfId;
                // selfName is used only when the entry brings no hostname of its own. Other hosts
                // fall back to their id as their name.
                w.addHost(selfId, h.value("hostname", selfName));
            } else if (h.contains("hostid")) {
                id = h["hostid"].get<std::string>();
                w.addHost(id, h.value("hostname", id));
            } else {
                return std::unexpected("a host needs \"self\": true or a \"hostid\"");
            }
            json pe = h.value("platformExpert", json::object());
            if (!pe.is_object())
                return std::unexpected("host " + id + ": platformExpert must be an object");
            auto thunderbolt = HostThunderbolt::fromJson(h.value("thunderbolt", json()), id);
            if (!thunderbolt)
                return std::unexpected("host " + id + ": " + thunderbolt.error());
            // addHost reports only whether something changed, so the entry is looked up again by
            // its id. If a host is listed twice there is still one entry, and the later listing
            // sets its values.
            for (auto& host : w.hosts)
                if (host.hostid == id) {
                    host.platformExpert = pe;
                    host.hostdrv = h.value("hostdrv", host.hostdrv);
                    host.hostosv = h.value("hostosv", host.hostosv);
                    host.thunderbolt = *thunderbolt;
                }
        }
        json kext = doc.value("kext", json::object());
        w.kextLoaded = kext.value("loaded", true);
        w.kextHostId = kext.value("hostid", true);
        w.kextBundle = kext.value("bundle", json());
        // Both results follow one rule, so the loop pairs each key with the field it fills. A
        // missing key leaves the field as World starts it, while an explicit null is stored as
        // null.
        for (auto [key, into] : {std::pair{"dfuResult", &w.kextDfuResult}, std::pair{"checkResult", &w.kextCheckResult}}) {
            if (!kext.contains(key))
                continue;
            const json& v = kext[key];
            if (!v.is_null() && !v.is_number_integer())
                return std::unexpected(std::string("kext.") + key + " must be a whole number or null");
            *into = v;
        }
        size_t i = 0;
        // The index is the device's place in the list and feeds the default GUID and serial
        // number.
        for (const auto& d : doc.value("devices", json::array())) {
            auto dev = deviceFromJson(d, i++, selfId);
            if (!dev)
                return std::unexpected(dev.error());
            // The GUID is what device() and the "via" of a connection look devices up by, so it
            // must be unique in the world.
            if (w.device(dev->fguid))
                return std::unexpected("device fguid used twice: " + dev->fguid);
            w.devices.push_back(std::move(*dev));
        }
    } catch (const json::exception& e) {
        return std::unexpected(std::string("scenario: ") + e.what());
    }
    // Done after all devices are read, because a connection's "via" may name a device that comes
    // later in the list. The host is checked first, since cablingError passes over a connection
    // whose host is unknown.
    for (auto& d : w.devices) {
        for (auto& c : d.controllers)
            if (!w.host(c.hostid))
                return std::unexpected("device " + d.name + ": unknown host " + c.hostid);
        if (auto error = w.cablingError(d))
            return std::unexpected("device " + d.name + ": " + *error);
    }
    return w;
}

json World::toJson() const
{
    json doc;
    doc["hosts"] = json::array();
    for (const auto& h : hosts) {
        json hj = {{"hostid", h.hostid}, {"hostname", h.hostname}};
        // Compared with a freshly made Host, so a value is saved only where it differs from the
        // default; reading then puts the default back.
        if (h.hostdrv != Host{}.hostdrv)
            hj["hostdrv"] = h.hostdrv;
        if (h.hostosv != Host{}.hostosv)
            hj["hostosv"] = h.hostosv;
        if (!h.platformExpert.empty())
            hj["platformExpert"] = h.platformExpert;
        if (h.thunderbolt.given)
            hj["thunderbolt"] = h.thunderbolt.toJson();
        doc["hosts"].push_back(std::move(hj));
    }
    doc["kext"] = {{"loaded", kextLoaded}};
    // Reading takes a missing "hostid" as true, so only false needs to be written.
    if (!kextHostId)
        doc["kext"]["hostid"] = false;
    if (!kextBundle.is_null())
        doc["kext"]["bundle"] = kextBundle;
    if (kextDfuResult != json(0))
        doc["kext"]["dfuResult"] = kextDfuResult;
    if (kextCheckResult != json(0))
        doc["kext"]["checkResult"] = kextCheckResult;
    doc["devices"] = json::array();
    for (const auto& d : devices) {
        // Derived defaults such as the GUID and serial are written out in full, so a reload does
        // not depend on the device's index. A device in the middle of a restart is saved as
        // plugged: the restart itself is not saved, and otherwise the device would stay away after
        // a reload.
        json j = {{"fguid", d.fguid}, {"platform", d.platform}, {"model", d.model}, {"name", d.name},
                  {"serial", d.serial}, {"version", d.version}, {"fr", d.fr}, {"slot", d.slot},
                  {"recovery", {{"version", d.recoveryVersion}, {"fr", d.recoveryFr}}}, {"poolState", d.poolState},
                  {"maxContainers", d.maxContainers},
                  {"userClientVersion", d.publishedUserClientVersion}, {"ports", d.ports}, {"ssds", d.ssds},
                  {"fans", d.fans}, {"coolers", d.coolers}, {"mdts", d.mdts}, {"capacity", d.capacity},
                  {"plugged", d.plugged || d.restarting != Device::RestartKind::none}, {"pciVendor", d.pciVendor}, {"faults", d.faults},
                  {"secret", secretToJson(d.password)}, {"lockedProjects", d.lockedProjects},
                  {"io", ioModeName(d.ioMode)}, {"settings", d.settings.toJson()}, {"deviceKey", d.key.privateHex},
                  {"fwNeedsNssr", d.firmware.needsNssr}, {"orphanedSsds", d.maintenance.orphanedSsds}};
        securityToJson(d.security, j);
        // Written for the portable model only, because readOwnState refuses "ble" on other
        // platforms and the saved state would not load.
        if (d.platform == "quiven-tessuk")
            j["ble"] = d.ble.toJson();
        if (!d.maintenance.resources.empty()) {
            j["resources"] = json::array();
            // The map's key is the pair of type and id, split into two members here and joined
            // again by readMaintenance.
            for (const auto& [key, bytes] : d.maintenance.resources)
                j["resources"].push_back(
                    {{"type", key.first}, {"id", key.second}, {"data", hexText(bytes.data(), bytes.size())}});
        }
        d.cabling.toJson(j);
        j["lbaFormats"] = json::array();
        for (const auto& f : d.lbaFormats)
            j["lbaFormats"].push_back({{"ms", f.ms}, {"lbads", f.lbads}, {"rp", f.rp}});
        j["connections"] = json::array();
        for (const auto& c : d.controllers) {
            // The members from here on are written only when they say something, which keeps saved
            // connections short. The controller id is not among them, as it follows from the port.
            json cj = {{"host", c.hostid}, {"port", c.port}, {"state", portStateName(c.state)}};
            if (c.portError)
                cj["portError"] = true;
            if (c.link != Controller{}.link)
                cj["link"] = c.link;
            if (c.loop)
                cj["loop"] = true;
            if (!c.aer)
                cj["aer"] = false;
            if (c.driver != "quiven")
                cj["driver"] = c.driver;
            if (!c.pci.is_null())
                cj["pci"] = c.pci;
            if (c.publishedMdts)
                cj["mdts"] = *c.publishedMdts;
            c.cabling.toJson(cj);
            j["connections"].push_back(std::move(cj));
        }
        j["namespaces"] = json::array();
        for (const auto& n : d.namespaces) {
            // The size is saved as a block count, so reading it back involves no division. The
            // settings are asked for with the key; without it a reload would make a new one.
            json nj = {{"nsid", n.nsid}, {"nguid", n.nguid}, {"name", n.name}, {"blocks", n.blocks},
                       {"lbaf", n.flbas}, {"pwd", n.pwd}, {"state", n.state}, {"ctime", n.ctime},
                       {"attached", n.attached}, {"secret", secretToJson(n.secret)}, {"projid", n.projid},
                       {"settings", n.settings.toJson(true)}, {"hidden", n.hidden}};
            // Left out when pwd is 0, because namespaceFromJson refuses "locked" on a container
            // without a password.
            if (n.pwd != 0 && !n.unpublished.empty())
                nj["locked"] = n.unpublished;
            nj["volumes"] = json::array();
            for (const auto& v : n.volumes) {
                // "leaf" and "busy" are added below only when they differ from what
                // volumesFromJson assumes, which is true and false.
                nj["volumes"].push_back({{"name", v.name}, {"kind", v.kind}, {"uuid", v.uuid}});
                if (!v.leaf)
                    nj["volumes"].back()["leaf"] = false;
                if (v.busy)
                    nj["volumes"].back()["busy"] = true;
            }
            j["namespaces"].push_back(std::move(nj));
        }
        // With no volume the member is left out, which reads back as none.
        if (const auto& iv = d.installVolume)
            j["installVolume"] = {{"name", iv->name}, {"kind", iv->kind}, {"model", iv->model}, {"uuid", iv->uuid}};
        j["jobs"] = json::array();
        for (const auto& job : d.jobs.records())
            j["jobs"].push_back(jobToJson(job));
        doc["devices"].push_back(std::move(j));
    }
    return doc;
}

// The pointer leads into the world's own list, so a change made through it changes the world. Null
// when no device has this GUID.
Device* World::device(const std::string& fguid)
{
    for (auto& d : devices)
        if (d.fguid == fguid)
            return &d;
    return nullptr;
}

// Gives the first problem found as text, or nothing when the cabling fits. It looks at all devices
// of the world, so they must be loaded before it is called.
std::optional<std::string> World::cablingError(const Device& d) const
{
    for (const auto& c : d.controllers) {
        const Host* h = host(c.hostid);
        // A chained connection must name a device that exists and is not the device itself. Longer
        // rings are not refused here; the Thunderbolt report ends them with its set of devices
        // seen.
        if (!c.cabling.via.empty() && (c.cabling.via == d.fguid || !std::any_of(devices.begin(), devices.end(),
                                                                              [&](const Device& o) { return o.fguid == c.cabling.via; })))
            return "via names no other device: " + c.cabling.via;
        // An empty bus name is accepted, as the report then chooses a bus. An unknown host is
        // passed over here and is an error of its own in fromJson.
        if (h && !c.cabling.bus.empty() && !h->thunderbolt.bus(c.cabling.bus))
            return "no Thunderbolt bus " + c.cabling.bus + " on host " + c.hostid;
    }
    if (d.cabling.loop) {
        const Host* h = host(d.cabling.loop->host);
        if (!h || !h->thunderbolt.bus(d.cabling.loop->bus))
            return "the loop names no bus of a known host: " + d.cabling.loop->host + " " + d.cabling.loop->bus;
    }
    return std::nullopt;
}

const Host* World::host(const std::string& hostid) const
{
    for (const auto& h : hosts)
        if (h.hostid == hostid)
            return &h;
    return nullptr;
}

// True means that the world changed: a new host was added or a known one got a new name. An empty
// hostname leaves a known host's name alone, so a caller that has only the id does not erase it.
bool World::addHost(const std::string& hostid, const std::string& hostname)
{
    for (auto& h : hosts) {
        if (h.hostid == hostid) {
            if (h.hostname == hostname || hostname.empty())
                return false;
            h.hostname = hostname;
            return true;
        }
    }
    Host host{hostid, hostname};
    host.thunderbolt = *HostThunderbolt::fromJson(json(), hostid);  // the default buses
    hosts.push_back(std::move(host));
    return true;
}

}  // namespace sim
