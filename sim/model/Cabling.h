// How the hosts' Thunderbolt buses and the devices are cabled: a host's buses, the bus and link
// speed of each connection and the device a connection is chained behind, a device's second
// receptacle and a cable looped from it back into a host bus. What a host's system profiler
// reports is made from these (sim/model/ThunderboltReport.h).
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct ThunderboltBus {
    std::string name;
    std::string domainUUID;
};

// `hosts[].thunderbolt` {buses: [{name, domainUUID}]}. Without it a host has four buses
// "Thunderbolt Bus 0".."3" whose domain UUIDs follow from the host id.
struct HostThunderbolt {
    std::vector<ThunderboltBus> buses;
    bool given = false;  // from the scenario (saved), not the defaults

    const ThunderboltBus* bus(const std::string& name) const;

    static std::expected<HostThunderbolt, std::string> fromJson(const nlohmann::json& j, const std::string& hostid);
    nlohmann::json toJson() const;
};

// Per connection: `bus` (empty: the host's first bus without a device yet, else its first bus),
// `speed` of the link towards the host, `via` (the fguid of the device it is chained behind;
// empty: directly on the bus).
struct ConnectionCabling {
    static constexpr const char* kFullSpeed = "Up to 40 Gb/s";
    std::string bus;
    std::string speed = kFullSpeed;
    std::string via;

    static std::expected<ConnectionCabling, std::string> fromJson(const nlohmann::json& connection);
    // Writes the keys that differ from the defaults into the connection's object.
    void toJson(nlohmann::json& connection) const;
};

// Per device: `receptacle2` {state "empty"|"connected", speed} (absent: connected while
// something is chained behind the device or looped from it, else empty; full speed) and
// `loop` {host ("self" or an id), bus} (absent: none).
struct DeviceCabling {
    struct Receptacle {
        bool connected = false;
        std::string speed = ConnectionCabling::kFullSpeed;
    };
    struct Loop {
        std::string host;
        std::string bus;
    };
    std::optional<Receptacle> receptacle2;
    std::optional<Loop> loop;

    static std::expected<DeviceCabling, std::string> fromJson(const nlohmann::json& device, const std::string& selfId);
    void toJson(nlohmann::json& device) const;
};

}  // namespace sim
