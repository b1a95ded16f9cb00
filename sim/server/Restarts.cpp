// Restarts the device asked for with a reset ("quit", "core", "halt"): the device is out of every
// host's registry and its disks are gone while it restarts. It returns after its
// settings.restartMs when restarts are timed (the daemon), else on the "restart.return" command
// (tests, which then wait for the device's return as the hosts see it). On its return its
// attached containers show again as after a plug; a restart of the whole device also trains
// its Thunderbolt links afresh.
#include "sim/server/Simulator.h"

#include <algorithm>
#include <chrono>

namespace sim {

using nlohmann::json;

void Simulator::scheduleRestartsLocked()
{
    if (!options_.timedRestarts)
        return;
    for (const Device& d : world_.devices) {
        if (d.restarting == Device::RestartKind::none || !restartTimers_.insert(d.fguid).second)
            continue;
        std::weak_ptr<Simulator> weak = weak_from_this();
        const auto after = std::chrono::milliseconds(std::max<int64_t>(d.settings.restartMs, 0));
        timers_.asyncAfter(after, [weak, fguid = d.fguid] {
            auto sim = weak.lock();
            if (!sim)
                return;
            std::lock_guard l(sim->m_);
            sim->restartTimers_.erase(fguid);
            if (sim->stop_)
                return;
            if (Device* dev = sim->world_.device(fguid); dev && dev->restarting != Device::RestartKind::none)
                sim->returnRestartedLocked(*dev);
        });
    }
}

void Simulator::returnRestartedLocked(Device& dev)
{
    if (dev.restarting == Device::RestartKind::device)
        for (Controller& c : dev.controllers) {
            c.link = Controller{}.link;
            c.portError = false;
        }
    dev.restarting = Device::RestartKind::none;
    dev.plugged = true;
    for (const auto& ns : dev.namespaces)
        std::erase_if(ejected_, [&](const auto& e) { return e.second == ns.nguid; });
    saveLocked();
    refreshLocked();
}

json Simulator::restartControlLocked(const json& req)
{
    Device* dev = world_.device(req.value("device", ""));
    if (!dev)
        return {{"error", "ENOENT"}, {"message", "no such device: " + req.value("device", "")}};
    if (dev->restarting == Device::RestartKind::none)
        return {{"error", "EINVAL"}, {"message", "the device is not restarting: " + dev->fguid}};
    returnRestartedLocked(*dev);
    return {{"result", 0}};
}

json Simulator::kextScriptLocked(const std::string& op, const json& req, Session* from)
{
    if (op == "kext.set") {
        // New answers for the scripts while running: {dfuResult, checkResult}, each a whole
        // number or null.
        for (auto [key, into] : {std::pair{"dfuResult", &world_.kextDfuResult}, std::pair{"checkResult", &world_.kextCheckResult}}) {
            if (!req.contains(key))
                continue;
            if (!req[key].is_null() && !req[key].is_number_integer())
                return {{"error", "EINVAL"}, {"message", std::string(key) + " must be a whole number or null"}};
        }
        for (auto [key, into] : {std::pair{"dfuResult", &world_.kextDfuResult}, std::pair{"checkResult", &world_.kextCheckResult}})
            if (req.contains(key))
                *into = req[key];
        saveLocked();
        return {{"result", 0}};
    }
    const json answer = op == "kext.dfu" ? world_.kextDfuResult : world_.kextCheckResult;
    // A firmware recovery that succeeds restarts every device of the asking host into its
    // recovery firmware; they come back as any restarted device does.
    if (op == "kext.dfu" && answer == json(0)) {
        const std::string hostid = from && from->hello ? from->hostid : options_.selfHostId;
        bool changed = false;
        for (Device& d : world_.devices) {
            if (!d.plugged || d.restarting != Device::RestartKind::none)
                continue;
            if (std::none_of(d.controllers.begin(), d.controllers.end(),
                             [&](const Controller& c) { return c.hostid == hostid; }))
                continue;
            d.slot = 0;
            d.restarting = Device::RestartKind::firmware;
            d.plugged = false;
            changed = true;
        }
        if (changed) {
            saveLocked();
            refreshLocked();
        }
    }
    return {{"result", 0}, {"answer", answer}};
}

}  // namespace sim
