/*
 * Reads the cabling of hosts, connections and devices from JSON, checks it and writes it back.
 * Each reader fills a fresh object and returns either that or an error text, so a caller never
 * gets a half-read result. Optional texts go through one helper that supplies the defaults. The
 * writers for connections and devices leave out what is at its default or absent, which the
 * readers then fill in again.
 */
#include "sim/model/Cabling.h"

#include "sim/model/Guid.h"

#include <fmt/format.h>

namespace sim {

using nlohmann::json;

namespace {

// A missing or null member gives the fallback, while an empty text is kept as given. The
// contains() test comes first because operator[] on a const object must not be asked for a missing
// key.
std::expected<std::string, std::string> textMember(const json& j, const char* key, const std::string& fallback)
{
    if (!j.contains(key) || j[key].is_null())
        return fallback;
    if (!j[key].is_string())
        return std::unexpected(fmt::format("{} must be a text", key));
    return j[key].get<std::string>();
}

}  // namespace

std::expected<HostThunderbolt, std::string> HostThunderbolt::fromJson(const json& j, const std::string& hostid)
{
    HostThunderbolt tb;
    if (j.is_null()) {
        for (int i = 0; i < 4; ++i)
            tb.buses.push_back({fmt::format("Thunderbolt Bus {}", i), uuidFromSeed(fmt::format("{}/tbt/{}", hostid, i))});
        return tb;
    }
    // A missing "buses" passes as an empty list, so {} means a host without buses, unlike null
    // above, which means the four defaults. The object test comes first since value() throws on
    // other types.
    if (!j.is_object() || !j.value("buses", json::array()).is_array())
        return std::unexpected("thunderbolt must be {\"buses\": [{name, domainUUID}]}");
    tb.given = true;
    int i = 0;
    for (const auto& b : j.value("buses", json::array())) {
        if (!b.is_object())
            return std::unexpected("a Thunderbolt bus must be an object");
        auto name = textMember(b, "name", fmt::format("Thunderbolt Bus {}", i));
        auto uuid = textMember(b, "domainUUID", uuidFromSeed(fmt::format("{}/tbt/{}", hostid, i)));
        if (!name || !uuid)
            return std::unexpected(name ? uuid.error() : name.error());
        // bus() searches by name, so names must be unique. Filled-in names count too: a first
        // entry named "Thunderbolt Bus 1" collides with an unnamed second one.
        for (const auto& other : tb.buses)
            if (other.name == *name)
                return std::unexpected("Thunderbolt bus named twice: " + *name);
        tb.buses.push_back({*name, *uuid});
        ++i;
    }
    return tb;
}

// The result points into `buses` and holds only until that vector changes; an unknown name gives
// null.
const ThunderboltBus* HostThunderbolt::bus(const std::string& name) const
{
    for (const auto& b : buses)
        if (b.name == name)
            return &b;
    return nullptr;
}

json HostThunderbolt::toJson() const
{
    json buses = json::array();
    for (const auto& b : this->buses)
        buses.push_back({{"name", b.name}, {"domainUUID", b.domainUUID}});
    return {{"buses", buses}};
}

std::expected<ConnectionCabling, std::string> ConnectionCabling::fromJson(const json& connection)
{
    ConnectionCabling c;
    auto bus = textMember(connection, "bus", "");
    auto speed = textMember(connection, "speed", kFullSpeed);
    auto via = textMember(connection, "via", "");
    if (!bus || !speed || !via)
        return std::unexpected(!bus ? bus.error() : !speed ? speed.error() : via.error());
    c.bus = *bus;
    c.speed = *speed;
    c.via = *via;
    return c;
}

void ConnectionCabling::toJson(json& connection) const
{
    if (!bus.empty())
        connection["bus"] = bus;
    if (speed != kFullSpeed)
        connection["speed"] = speed;
    if (!via.empty())
        connection["via"] = via;
}

std::expected<DeviceCabling, std::string> DeviceCabling::fromJson(const json& device, const std::string& selfId)
{
    DeviceCabling c;
    if (device.contains("receptacle2") && !device["receptacle2"].is_null()) {
        const json& r = device["receptacle2"];
        const std::string wrong = "receptacle2 must be {\"state\": \"empty\"|\"connected\", \"speed\": TEXT}";
        if (!r.is_object())
            return std::unexpected(wrong);
        // The empty fallback fails the test below, so the state is required, while the speed may
        // be left out.
        auto state = textMember(r, "state", "");
        auto speed = textMember(r, "speed", ConnectionCabling::kFullSpeed);
        if (!state || (*state != "empty" && *state != "connected") || !speed)
            return std::unexpected(wrong);
        c.receptacle2 = Receptacle{*state == "connected", *speed};
    }
    if (device.contains("loop") && !device["loop"].is_null()) {
        const json& l = device["loop"];
        const std::string wrong = "loop must be {\"host\": \"self\"|ID, \"bus\": NAME}";
        if (!l.is_object())
            return std::unexpected(wrong);
        auto host = textMember(l, "host", "self");
        auto bus = textMember(l, "bus", "");
        if (!host || !bus || bus->empty())
            return std::unexpected(wrong);
        // "self" is resolved here, so the stored loop, and what toJson() writes from it, carries
        // the device's actual id.
        c.loop = Loop{*host == "self" ? selfId : *host, *bus};
    }
    return c;
}

void DeviceCabling::toJson(json& device) const
{
    if (receptacle2)
        device["receptacle2"] = {{"state", receptacle2->connected ? "connected" : "empty"}, {"speed", receptacle2->speed}};
    if (loop)
        device["loop"] = {{"host", loop->host}, {"bus", loop->bus}};
}

}  // namespace sim
