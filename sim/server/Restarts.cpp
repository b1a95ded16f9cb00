// Restarts the device asked for with a reset ("quit", "core", "halt"): the device is out of every
// host's registry and its disks are gone while it restarts. It returns after its
// settings.restartMs when restarts are timed (the daemon), else on the "restart.return" command
// (tests, which then wait for the device's return as the hosts see it). On its return its
// attached containers show again as after a plug; a restart of the whole device also trains
// its Thunderbolt links afresh.
#include "sim/server/Simulator.h"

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

}  // namespace sim
