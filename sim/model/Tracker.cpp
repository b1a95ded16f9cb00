/*
 * Keeps the tracker's pairing and battery state, checks the JSON that changes it, and runs a
 * battery drain on the job clock. startDrain records the charge and the length, and advance works
 * out the charge from the time left. fromJson goes through apply, so saved state and control
 * requests meet the same checks.
 */
#include "sim/model/Tracker.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace sim {

using nlohmann::json;

std::expected<void, std::string> DeviceTracker::apply(const json& request)
{
    if (!request.is_object())
        return std::unexpected("ble must be an object");
    // Changes go into a copy that replaces the object only after the last check, so a bad "charge"
    // also discards a "pair" already read.
    DeviceTracker next = *this;
    for (const char* key : {"pair", "charging"}) {
        auto it = request.find(key);
        if (it == request.end())
            continue;
        if (!it->is_boolean())
            return std::unexpected(std::string("ble.") + key + " must be true or false");
        (std::string(key) == "pair" ? next.pair : next.charging) = it->get<bool>();
    }
    if (auto it = request.find("charge"); it != request.end()) {
        if (!it->is_number_integer() || it->get<int64_t>() < 0 || it->get<int64_t>() > 100)
            return std::unexpected("ble.charge must be a whole percentage from 0 to 100");
        next.charge = it->get<int64_t>();
    }
    *this = next;
    return {};
}

std::expected<DeviceTracker, std::string> DeviceTracker::fromJson(const json& j)
{
    DeviceTracker t;
    if (auto applied = t.apply(j); !applied)
        return std::unexpected(applied.error());
    // A drain under way when the state was saved goes on where it stood.
    if (auto it = j.find("drain"); it != j.end()) {
        const json& d = *it;
        // Gives nothing for a member that is missing, negative or not an integer, and for every
        // key when "drain" is not an object, so the check below refuses all of these.
        auto whole = [&](const char* key) -> std::optional<int64_t> {
            auto v = d.is_object() ? d.find(key) : d.end();
            if (v == d.end() || !v->is_number_integer() || v->get<int64_t>() < 0)
                return std::nullopt;
            return v->get<int64_t>();
        };
        auto ms = whole("ms"), left = whole("leftMs"), from = whole("from");
        if (!ms || !left || !from || *left > *ms || *from > 100)
            return std::unexpected("ble.drain must hold ms, leftMs and from as whole numbers");
        t.drainMs = *ms;
        t.drainLeftMs = *left;
        t.drainFrom = *from;
    }
    return t;
}

json DeviceTracker::toJson() const
{
    json j = {{"pair", pair}, {"charging", charging}, {"charge", charge}};
    if (drainLeftMs > 0)
        j["drain"] = {{"ms", drainMs}, {"leftMs", drainLeftMs}, {"from", drainFrom}};
    return j;
}

void DeviceTracker::startDrain(uint64_t seconds)
{
    charging = false;
    // A day of draining is far beyond any battery; longer values change nothing but overflow.
    const int64_t ms = static_cast<int64_t>(std::min<uint64_t>(seconds, 86'400) * 1000);
    if (ms == 0) {
        charge = 0;
        drainMs = drainLeftMs = drainFrom = 0;
        return;
    }
    drainMs = drainLeftMs = ms;
    drainFrom = charge;
}

bool DeviceTracker::advance(uint64_t ms)
{
    if (drainLeftMs <= 0)
        return false;
    drainLeftMs = ms >= static_cast<uint64_t>(drainLeftMs) ? 0 : drainLeftMs - static_cast<int64_t>(ms);
    // Worked out from the start of the drain, not from the last step, so rounding does not build
    // up. From 80 over 10 s, after 4 s there are 6000 of 10000 ms left and the charge is 80 * 6000
    // / 10000 = 48. drainMs is above 0 here, because the time left is above 0 on entry and does
    // not exceed it.
    const int64_t next = drainFrom * drainLeftMs / drainMs;
    const bool changed = next != charge;
    charge = next;
    if (drainLeftMs == 0)
        drainMs = drainFrom = 0;
    return changed;
}

std::expected<void, std::string> DeviceTracker::phonePair(uint64_t now)
{
    if (!discoverable(now))
        return std::unexpected("tracker not discoverable");
    pair = true;
    discoverableUntil.reset();
    return {};
}

}  // namespace sim
