/*
 * Builds the fault objects a device keeps and leads from such a fault back to its container. A
 * container fault is a set of defaults patched with the caller's members, then completed in the
 * same way as an injected one. The way back reads only the event and the nsid in the data.
 */
#include "sim/model/DeviceFaults.h"

#include "sim/logpages/LogPageTable.h"
#include "sim/model/Guid.h"

#include <chrono>
#include <fmt/format.h>
#include <mutex>
#include <random>

namespace sim {

using nlohmann::json;

namespace {

std::string newFaultGuid(const Device& d)
{
    // One generator serves all devices, so the lock guards its state across threads.
    static std::mutex m;
    static std::mt19937_64 rng(std::random_device{}());
    std::lock_guard l(m);
    return guidFromSeed(fmt::format("{}/fault/{:016x}{:016x}", d.fguid, rng(), rng()));
}

}  // namespace

json injectedFault(const Device& d, json given)
{
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    json defaults = {{"mguid", newFaultGuid(d)}, {"fguid", d.fguid}, {"ts", pageDate(now.time_since_epoch().count())},
                     {"inject", true}, {"visible", true}, {"prio", "med"}};
    for (auto& [key, value] : defaults.items())
        if (!given.contains(key))
            given[key] = value;
    return given;
}

json containerFault(const Device& d, const Namespace& ns, const json& given)
{
    json fault = {{"event", "ns.faulty"}, {"prio", "hi"},
                  {"data", {{"nsid", ns.nsid}, {"guid", ns.nguid}, {"type", 1}, {"dve", 0}, {"fsm", 0},
                            {"msg", "container " + ns.name + " faulted"}}}};
    // The patch merges nested objects, and a null in it removes the member: "prio": null drops
    // "hi" here, and injectedFault() then fills in "med".
    fault.merge_patch(given);
    return injectedFault(d, std::move(fault));
}

Namespace* faultedContainer(Device& d, const json& fault)
{
    if (fault.value("event", "") != "ns.faulty" || !fault.contains("data") || !fault["data"].is_object())
        return nullptr;
    const json& data = fault["data"];
    // A negative or textual nsid finds no container.
    if (!data.contains("nsid") || !data["nsid"].is_number_unsigned())
        return nullptr;
    return d.ns(data["nsid"].get<uint32_t>());
}

}  // namespace sim
