// The jobs' side of the stand-in driver: events of the job engine go to the hosts' port
// entries after scripted hosts have answered theirs; the job clock moves on a tick (a control
// command, or the daemon's timer); control commands script a second host and start hand-overs
// for it.
#include "sim/server/Simulator.h"

#include "sim/commands/Layouts.h"
#include "sim/model/DeviceLabel.h"

#include <cerrno>
#include <cstdlib>

namespace sim {

using nlohmann::json;

namespace {

// Accepts a JSON number or a text, as a command line would supply it. Base 0 lets the text choose
// its notation: "16", "0x10" and "020" all give 16. Anything else, like a missing key, gives
// nullopt.
std::optional<uint64_t> unsignedValue(const json& req, const char* key)
{
    auto it = req.find(key);
    if (it == req.end())
        return std::nullopt;
    if (it->is_number_unsigned())
        return it->get<uint64_t>();
    if (it->is_string()) {
        const std::string& s = it->get_ref<const std::string&>();
        char* end = nullptr;
        // strtoull reports an overflow through errno but does not clear it on success, so an older
        // error would make a good number fail the test below.
        errno = 0;
        uint64_t v = std::strtoull(s.c_str(), &end, 0);
        // strtoull would turn "-1" into the largest 64-bit value, hence the look at the first
        // character. The test of *end refuses trailing text such as "5x".
        if (!s.empty() && s[0] != '-' && errno == 0 && end && *end == 0)
            return v;
    }
    return std::nullopt;
}

json error(const std::string& message) { return {{"error", "EINVAL"}, {"message", message}}; }

// The pointer leads into dev.controllers and holds only as long as that list is not changed.
Controller* controllerOf(Device& dev, const std::string& hostid)
{
    for (auto& c : dev.controllers)
        if (c.hostid == hostid)
            return &c;
    return nullptr;
}

}  // namespace

// Draining can itself change a device, so one flag collects this over all devices and the world is
// saved and refreshed at most once, after the loop.
void Simulator::deliverJobEventsLocked()
{
    bool changed = false;
    for (auto& d : world_.devices) {
        for (const JobEvent& e : d.jobs.drain(d, &changed)) {
            interestLocked(d, e.cntlid, DRIVER_MESSAGE_AER, aerArgument(e));
        }
    }
    if (changed) {
        saveLocked();
        refreshLocked();
    }
}

void Simulator::tickJobsLocked(uint64_t ms)
{
    bool changed = false;
    // The call stands to the left of || on purpose: the other way round, the first change would
    // short-circuit and the remaining devices would miss this tick.
    for (auto& d : world_.devices)
        changed = d.jobs.advance(d, ms) || changed;
    // A battery drain and the pool's I/O run on the same clock as the jobs.
    for (auto& d : world_.devices) {
        changed = d.ble.advance(ms) || changed;
        advanceIo(d, ms);
    }
    // The labels' panels finish the pictures they took.
    tickLabels(world_);
    // The new state is saved and visible before the events that report it are delivered below.
    if (changed) {
        saveLocked();
        refreshLocked();
    }
    deliverJobEventsLocked();
}

// A timer that fires once and then arms itself again. With a tick of 0 nothing is armed, and the
// clock moves only through jobs.tick.
void Simulator::scheduleJobTick()
{
    uint64_t ms = options_.jobTickMs;
    if (ms == 0)
        return;
    // The waiting timer holds only a weak pointer, so it does not keep the simulator alive; once
    // that is gone, the callback returns and the chain ends.
    std::weak_ptr<Simulator> weak = weak_from_this();
    timers_.asyncAfter(std::chrono::milliseconds(ms), [weak, ms] {
        auto sim = weak.lock();
        if (!sim)
            return;
        {
            // stop_ is read under the same lock that covers the tick, and a stop ends the chain
            // because nothing is armed again. The block releases the lock before the next timer is
            // set.
            std::lock_guard l(sim->m_);
            if (sim->stop_)
                return;
            sim->tickJobsLocked(ms);
        }
        // Armed after the work is done, so ticks cannot overlap. The real interval is ms plus the
        // time the tick took, while the job clock moves by exactly ms.
        sim->scheduleJobTick();
    });
}

// What a command needs grows from top to bottom: the tick needs neither device nor host, the lists
// need a device, the hand-overs both. An unknown command is therefore reported as such only if its
// device and host are known.
json Simulator::jobControlLocked(const std::string& op, const json& req)
{
    if (op == "jobs.tick") {
        auto ms = unsignedValue(req, "ms");
        // The limit is 24 x 60 x 60 x 1000 = 86400000 ms.
        if (!ms || *ms > 86'400'000)
            return error("jobs.tick needs --ms (at most a day)");
        tickJobsLocked(*ms);
        return {{"result", 0}};
    }
    Device* dev = world_.device(req.value("device", ""));
    if (!dev)
        return error("unknown device");
    if (op == "jobs.list")
        return {{"jobs", dev->jobs.page()}};
    if (op == "jobs.log") {
        auto lid = unsignedValue(req, "lid");
        if (!lid || *lid > 0xFF)
            return error("jobs.log needs --lid");
        return {{"log", dev->jobs.handoffLog(static_cast<uint8_t>(*lid))}};
    }
    std::string host = req.value("host", "");
    if (!world_.host(host))
        return error("unknown host: " + host);
    if (op == "handoff.script") {
        std::string answer = req.value("answer", "");
        if (answer != "confirm" && answer != "decline" && answer != "kill" && answer != "ignore" && answer != "none")
            return error("the answer is confirm, decline, kill, ignore or none");
        // "none" is turned into an empty answer, whereas "ignore" is handed on as an answer of its
        // own.
        dev->jobs.script(host, answer == "none" ? "" : answer);
        return {{"result", 0}};
    }
    if (op == "handoff.start") {
        auto nsid = unsignedValue(req, "nsid");
        std::string to = req.value("to", "");
        Controller* from = controllerOf(*dev, host);
        Controller* other = controllerOf(*dev, to);
        if (!nsid || *nsid > 0xFFFFFFFF || !from || !other)
            return error("handoff.start needs --nsid and two hosts connected to the device");
        // The starting host gives the container for push and share; for pull, request, unshare
        // and take it is the one that receives it.
        std::string type = req.value("type", "push");
        // With type "pull", host A and to B, A receives: src becomes B and dst A. With "push" it
        // is the other way round. A type not named here is treated as receiving.
        bool gives = type == "push" || type == "share";
        Controller* src = gives ? from : other;
        Controller* dst = gives ? other : from;
        const Host* s = world_.host(src->hostid);
        const Host* d = world_.host(dst->hostid);
        // An ordered_json keeps arg, src and dst in the order written here; the plain json type
        // would sort the keys.
        nlohmann::ordered_json doc = {
            {"arg", {{"type", type}, {"nsid", *nsid}, {"api", 1}}},
            {"src", {{"cntlid", src->cntlid}, {"hostid", src->hostid}, {"hostname", s ? s->hostname : ""}}},
            {"dst", {{"cntlid", dst->cntlid}, {"hostid", dst->hostid}, {"hostname", d ? d->hostname : ""}}}};
        if (req.contains("time"))
            doc["arg"]["time"] = req.value("time", "");
        uint32_t jobid = 0;
        // Submitted through the controller of the starting host, whichever side it has in the
        // document. A refusal returns below before anything is saved.
        uint16_t st = dev->jobs.handoff(*dev, *from, 0, static_cast<uint32_t>(*nsid), doc, &jobid);
        if (st != nvme::kSuccess)
            return {{"error", "EIO"}, {"message", "the device refused the hand-over"}, {"status", st}};
        saveLocked();
        refreshLocked();
        // Sends the events caused by the hand-over right away instead of leaving them for the next
        // tick.
        deliverJobEventsLocked();
        return {{"result", 0}, {"jobid", jobid}};
    }
    return error("unknown command: " + op);
}

}  // namespace sim
