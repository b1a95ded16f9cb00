// The tracker page ("ble") of the portable model: its find-network tracker and its battery.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "security/JSONCoders.h"

namespace quiven {

enum class BatteryState : int64_t { full = 0, medium = 1, low = 2, criticallyLow = 3 };

// 100: full; 41-99: medium; 11-40: low; every other value (0-10, negative, above 100):
// critically low.
BatteryState batteryStateFromCharge(int64_t charge);
// The case with this raw value; none for any other number.
std::optional<BatteryState> batteryStateFromRawValue(int64_t raw);

struct BLEBatteryInfo {
    std::optional<std::string> fru;
    std::optional<bool> charging;
    std::optional<int64_t> charge;   // percent, 0 to 100
    std::optional<BatteryState> state;
    std::optional<std::string> start;
    std::optional<std::string> stop;
    std::optional<std::string> full;
    std::optional<std::string> stat;
    std::optional<int64_t> secs;

    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("fru", s.fru);
        v("charging", s.charging);
        v("charge", s.charge);
        v("state", s.state);
        v("start", s.start);
        v("stop", s.stop);
        v("full", s.full);
        v("stat", s.stat);
        v("secs", s.secs);
    }
};

struct LogBLEInfo {
    std::optional<int64_t> stat;
    std::optional<int64_t> bist;
    std::optional<bool> pair;        // paired with a find network; absent counts as not paired
    std::optional<bool> mute;
    std::optional<std::string> part;
    std::optional<std::string> variant;
    std::optional<int64_t> vendor;
    std::optional<std::string> version;
    std::optional<std::string> did;
    std::optional<std::string> aid;
    std::optional<std::string> gid;
    std::optional<std::string> mac;
    std::optional<std::string> sn;   // the tracker's serial on the find network
    std::optional<std::string> esn;
    std::optional<BLEBatteryInfo> battery;

    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("stat", s.stat);
        v("bist", s.bist);
        v("pair", s.pair);
        v("mute", s.mute);
        v("part", s.part);
        v("variant", s.variant);
        v("vendor", s.vendor);
        v("version", s.version);
        v("did", s.did);
        v("aid", s.aid);
        v("gid", s.gid);
        v("mac", s.mac);
        v("sn", s.sn);
        v("esn", s.esn);
        v("battery", s.battery);
    }
};

}  // namespace quiven

// A battery level is its raw number; any other number fails.
template <>
struct quiven::json::Coder<quiven::BatteryState> {
    static Result<quiven::BatteryState> decode(const Node& n);
    static Value encode(quiven::BatteryState s) { return static_cast<int64_t>(s); }
};
template <>
struct quiven::json::Coder<quiven::BLEBatteryInfo> : quiven::json::OptionalFieldsCoder<quiven::BLEBatteryInfo> {};
template <>
struct quiven::json::Coder<quiven::LogBLEInfo> : quiven::json::OptionalFieldsCoder<quiven::LogBLEInfo> {};
