#include "sim/model/Tracker.h"

#include <nlohmann/json.hpp>

namespace sim {

using nlohmann::json;

std::expected<void, std::string> DeviceTracker::apply(const json& request)
{
    if (!request.is_object())
        return std::unexpected("ble must be an object");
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
    return t;
}

std::expected<void, std::string> DeviceTracker::phonePair(uint64_t now)
{
    if (!discoverable(now))
        return std::unexpected("tracker not discoverable");
    pair = true;
    discoverableUntil.reset();
    return {};
}

json DeviceTracker::toJson() const { return {{"pair", pair}, {"charging", charging}, {"charge", charge}}; }

}  // namespace sim
