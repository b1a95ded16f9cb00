// The hardware-configuration page ("hwconf"): the settings the device keeps about itself.
// Two keys differ from the field names: "1pod" and "side_light".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "security/JSONCoders.h"

namespace quiven {

struct LogHWConf {
    std::optional<std::string> name;
    std::optional<int64_t> pod;        // first power-on, seconds since 1970 UTC; 0: never set
    std::optional<std::string> mguid;
    std::optional<bool> battery;
    std::optional<bool> mute;
    std::optional<bool> activity;
    std::optional<int64_t> mode;       // 0 no password, 1 password, 2 passkeys; negative: not chosen
    std::optional<bool> sidelight;

    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("name", s.name);
        v("1pod", s.pod);
        v("mguid", s.mguid);
        v("battery", s.battery);
        v("mute", s.mute);
        v("activity", s.activity);
        v("mode", s.mode);
        v("side_light", s.sidelight);
    }
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::LogHWConf> : quiven::json::OptionalFieldsCoder<quiven::LogHWConf> {};
