// The Thunderbolt side of the stand-in: a host's system-profiler report and the `cable`
// command that re-cables a device (its bus, link speed and chaining per connection, its second
// receptacle and a loop back into a host bus).
#include "sim/server/Simulator.h"

#include "sim/model/ThunderboltReport.h"

namespace sim {

using nlohmann::json;

namespace {

json cablingError(const std::string& code, const std::string& message) { return {{"error", code}, {"message", message}}; }

// An option of another JSON type counts as absent, so the caller leaves that setting as it was.
std::optional<std::string> textOption(const json& req, const char* key)
{
    auto it = req.find(key);
    if (it == req.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

json Simulator::cablingControlLocked(const std::string& op, const json& req)
{
    if (op == "thunderbolt") {
        std::string host = req.value("host", "self");
        if (host == "self")
            host = options_.selfHostId;
        if (!world_.host(host))
            return cablingError("ENOENT", "no such host: " + host);
        return thunderboltReport(world_, host);
    }
    Device* dev = world_.device(req.value("device", ""));
    if (!dev)
        return cablingError("ENOENT", "no such device: " + req.value("device", ""));
    // Kept to undo a change that leaves the cabling unsound.
    const DeviceCabling deviceBefore = dev->cabling;
    // Saved by position. This matches up in undo because nothing in this command adds, removes or
    // reorders controllers.
    std::vector<ConnectionCabling> connectionsBefore;
    for (const auto& c : dev->controllers)
        connectionsBefore.push_back(c.cabling);
    auto undo = [&] {
        dev->cabling = deviceBefore;
        for (size_t i = 0; i < dev->controllers.size(); ++i)
            dev->controllers[i].cabling = connectionsBefore[i];
    };
    const bool perConnection = req.contains("bus") || req.contains("speed") || req.contains("via");
    if (perConnection) {
        Controller* c = nullptr;
        // Without a cntlid the connection is implied only when the device has exactly one. With
        // none or several the request is refused, and nothing has been changed yet at that point.
        if (req.contains("cntlid"))
            c = dev->controller(static_cast<uint16_t>(req.value("cntlid", 0)));
        else if (dev->controllers.size() == 1)
            c = &dev->controllers.front();
        if (!c)
            return cablingError("EINVAL", "cable: --bus, --speed and --via need the --cntlid of a connection");
        // "auto" is stored as an empty bus and "none" as an empty via; speed is stored as given.
        if (auto bus = textOption(req, "bus"))
            c->cabling.bus = *bus == "auto" ? "" : *bus;
        if (auto speed = textOption(req, "speed"))
            c->cabling.speed = *speed;
        if (auto via = textOption(req, "via"))
            c->cabling.via = *via == "none" ? "" : *via;
    }
    // Three outcomes: "auto" removes the setting, "empty" stores a receptacle with false and
    // "connected" one with true. Any other word must undo first, because the connection options
    // above may already be applied.
    if (auto state = textOption(req, "receptacle2")) {
        if (*state == "auto") {
            dev->cabling.receptacle2.reset();
        } else if (*state == "empty" || *state == "connected") {
            dev->cabling.receptacle2 = DeviceCabling::Receptacle{*state == "connected"};
        } else {
            undo();
            return cablingError("EINVAL", "cable: --receptacle2 takes empty, connected or auto");
        }
    }
    if (auto speed = textOption(req, "receptacle2-speed")) {
        // A speed needs a receptacle to sit on, so one is created as if "empty" had been given.
        // This runs after the receptacle2 option, which replaces the whole receptacle and would
        // otherwise drop the speed.
        if (!dev->cabling.receptacle2)
            dev->cabling.receptacle2 = DeviceCabling::Receptacle{false};
        dev->cabling.receptacle2->speed = *speed;
    }
    if (auto loop = textOption(req, "loop")) {
        if (*loop == "none") {
            dev->cabling.loop.reset();
        } else {
            std::string host = req.value("loop-host", "self");
            dev->cabling.loop = DeviceCabling::Loop{host == "self" ? options_.selfHostId : host, *loop};
        }
    }
    // The check runs once, after every option is applied, so options that only make sense together
    // can arrive in one request. Saving waits until it passes.
    if (auto error = world_.cablingError(*dev)) {
        undo();
        return cablingError("EINVAL", "cable: " + *error);
    }
    saveLocked();
    return {{"result", 0}};
}

}  // namespace sim
