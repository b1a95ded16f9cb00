// The control commands on one device: its firmware slot, label, tracker and I/O, its power, its
// ports and the hosts its containers are attached to.
#include "sim/server/Simulator.h"

#include "sim/model/DeviceLabel.h"
#include "sim/model/Hex.h"
#include "sim/server/ControlReply.h"

#include <fmt/format.h>

namespace sim {

using nlohmann::json;
using control::error;
using control::number;

json Simulator::firmwareBootLocked(Device& dev, const json& req)
{
    // The device restarts into its recovery firmware (slot 0) or its running one (1).
    const auto slot = number(req, "slot");
    // There is no default slot: a missing or unreadable one is refused just like 2 or more.
    if (!slot || *slot > 1)
        return error("EINVAL", "--slot must be 0 or 1");
    if (!dev.plugged || dev.restarting != Device::RestartKind::none)
        return error("EINVAL", "the device is not running: " + dev.fguid);
    // Only the start of the restart happens here. The device is left unplugged and marked as
    // restarting, and until that ends firmwareBootLocked and powerCycleLocked refuse it.
    // plugLocked clears the mark.
    dev.slot = static_cast<int64_t>(*slot);
    dev.restarting = Device::RestartKind::firmware;
    dev.plugged = false;
    saveLocked();
    refreshLocked();
    return {{"result", 0}};
}

json Simulator::labelPictureLocked(Device& dev)
{
    if (!dev.maintenance.label)
        return error("ENOENT", "the device shows no label: " + dev.fguid);
    // JSON cannot carry raw bytes in a string, so the picture travels as hex text.
    const std::vector<uint8_t> pgm = dev.maintenance.label->picture();
    return {{"result", 0}, {"pgm", hexText(pgm.data(), pgm.size())}};
}

json Simulator::trackerLocked(Device& dev, const json& req)
{
    // The tracker and battery that page "ble" reports; the client reads the page anew.
    if (dev.platform != "quiven-tessuk")
        return error("EINVAL", "only the portable model has a tracker: " + dev.fguid);
    // Pairing from the phone is a separate action: when it is asked for, pair, charging and charge
    // in the same request are ignored.
    if (req.value("phonePair", false)) {
        if (auto paired = dev.ble.phonePair(dev.jobs.now()); !paired)
            return error("EPERM", paired.error());
        saveLocked();
        return {{"result", 0}, {"ble", dev.ble.toJson()}};
    }
    // Only the keys present are passed on, so apply can tell a setting that was left out from one
    // given a value. Other fields of the request, such as op and device, are kept out.
    json change = json::object();
    for (const char* key : {"pair", "charging", "charge"})
        if (req.contains(key))
            change[key] = req[key];
    if (auto applied = dev.ble.apply(change); !applied)
        return error("EINVAL", applied.error());
    saveLocked();
    return {{"result", 0}, {"ble", dev.ble.toJson()}};
}

json Simulator::ioLocked(Device& dev, const json& req)
{
    auto mode = ioModeNamed(req.value("mode", ""));
    if (!mode)
        return error("EINVAL", "--mode is rw, flush or idle");
    // Unlike most commands here, this neither saves the world nor refreshes what the hosts see.
    dev.ioMode = *mode;
    return {{"result", 0}};
}

json Simulator::plugLocked(Device& dev, bool plugged)
{
    // The effects of losing power apply only when a plugged device is pulled; unplugging it twice
    // does not run them again.
    if (!plugged && dev.plugged)
        dev.powerCycle();
    dev.plugged = plugged;
    // Plugging or unplugging by hand also ends a restart that was under way.
    dev.restarting = Device::RestartKind::none;
    // Ejects are forgotten for every host, since the match is on the container alone, so its disks
    // are no longer held back by an earlier eject.
    for (const auto& ns : dev.namespaces)
        std::erase_if(ejected_, [&](const auto& e) { return e.second == ns.nguid; });
    saveLocked();
    refreshLocked();
    return {{"result", 0}};
}

json Simulator::powerCycleLocked(Device& dev)
{
    // Off and on again: every host sees the device leave and return, with its projects
    // locked and its protected containers waiting for each host to authenticate.
    if (!dev.plugged || dev.restarting != Device::RestartKind::none)
        return error("EINVAL", "the device is not running: " + dev.fguid);
    dev.plugged = false;
    // The refresh while unplugged is what lets hosts see the device leave. With only the final
    // refresh they would go from plugged to plugged and notice no departure.
    refreshLocked();
    dev.powerCycle();
    dev.plugged = true;
    for (const auto& ns : dev.namespaces)
        std::erase_if(ejected_, [&](const auto& e) { return e.second == ns.nguid; });
    saveLocked();
    refreshLocked();
    return {{"result", 0}};
}

json Simulator::connectLocked(Device& dev, const json& req)
{
    std::string host = req.value("host", "");
    if (host == "self")
        host = options_.selfHostId;
    if (!world_.host(host))
        return error("ENOENT", "no such host: " + host);
    int port = req.value("port", 0);
    // Port 0 or none means the lowest free one: with 2 ports and port 1 taken, it picks 2. If all
    // are taken, port stays 0 and the range check below answers EBUSY.
    if (port == 0)
        for (int p = 1; p <= dev.ports && port == 0; ++p)
            if (!dev.controller(static_cast<uint16_t>(p)))
                port = p;
    if (port < 1 || port > dev.ports || dev.controller(static_cast<uint16_t>(port)))
        return error("EBUSY", fmt::format("port {} of {} is not free", port, dev.name));
    // The controller id is the port number, which is why looking up a controller by port tells
    // whether that port is free. Keep the two equal.
    dev.controllers.push_back({static_cast<uint16_t>(port), port, host, PortState::PS_QRUN});
    saveLocked();
    refreshLocked();
    return {{"result", 0}, {"cntlid", port}};
}

json Simulator::disconnectLocked(Device& dev, const json& req)
{
    // A missing cntlid becomes 0, a number connectLocked never assigns because its ports start at
    // 1.
    auto cntlid = number(req, "cntlid").value_or(0);
    if (!std::erase_if(dev.controllers, [&](const Controller& c) { return c.cntlid == cntlid; }))
        return error("ENOENT", "no such controller");
    saveLocked();
    refreshLocked();
    return {{"result", 0}};
}

json Simulator::portStateLocked(Device& dev, const json& req)
{
    Controller* c = dev.controller(static_cast<uint16_t>(number(req, "cntlid").value_or(0)));
    auto st = portStateFromName(req.value("state", ""));
    const bool link = req.contains("link") && req["link"].is_string();
    // A link may be set alone, but a state that is present must be a known name: {"link": ...}
    // passes, while an unknown state together with a link is refused and changes neither.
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

json Simulator::attachLocked(Device& dev, const json& req, bool attach)
{
    Namespace* ns = nullptr;
    // Either identifier is enough. A missing nsid becomes 0, which is not a valid NVMe namespace
    // id.
    for (auto& n : dev.namespaces)
        if (n.nguid == req.value("nguid", "") || n.nsid == number(req, "nsid").value_or(0))
            ns = &n;
    std::string host = req.value("host", "self");
    if (host == "self")
        host = options_.selfHostId;
    if (!ns || !world_.host(host))
        return error("ENOENT", "no such container or host");
    // Whether the host is already attached is not checked, so detaching one that is not attached
    // still reports success.
    if (attach)
        ns->attached.insert(host);
    else
        ns->attached.erase(host);
    saveLocked();
    refreshLocked();
    return {{"result", 0}};
}

}  // namespace sim
