// The thermal page ("therm"): three fan controllers and one set of temperature readings,
// every figure kept exactly as the device sent it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "security/JSONCoders.h"

namespace quiven {

// One fan controller's figures. Each is optional on its own, so a missing figure stays distinct
// from a zero.
struct FanInfo {
    std::optional<std::string> name;  // the unit name fault records carry in `fru`
    std::optional<uint64_t> fs_cnt;
    std::optional<uint64_t> fs_fan;
    std::optional<uint64_t> fs_flt;
    std::optional<uint64_t> fs_rpm;
    std::optional<uint64_t> fs_pwm;
    // Signed from here on, so negative values can be held; the five figures above are unsigned.
    std::optional<int64_t> fs_cfg;
    std::optional<int64_t> fs_tmp;
    std::optional<int64_t> fs_set;
    std::optional<int64_t> fs_out;
    std::optional<int64_t> fs_Kp;
    std::optional<int64_t> fs_Ki;
    std::optional<int64_t> fs_Kd;

    // Keys repeat the member names with their letter case, such as "fs_Kp". A new member needs a
    // line here too, or the coder will not see it.
    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("name", s.name);
        v("fs_cnt", s.fs_cnt);
        v("fs_fan", s.fs_fan);
        v("fs_flt", s.fs_flt);
        v("fs_rpm", s.fs_rpm);
        v("fs_pwm", s.fs_pwm);
        v("fs_cfg", s.fs_cfg);
        v("fs_tmp", s.fs_tmp);
        v("fs_set", s.fs_set);
        v("fs_out", s.fs_out);
        v("fs_Kp", s.fs_Kp);
        v("fs_Ki", s.fs_Ki);
        v("fs_Kd", s.fs_Kd);
    }
};

// Each reading is a member of its own, not an array element, so a further sensor needs both a
// member and a line in fields(). The signed type leaves room for readings below zero.
struct ThermalInfo {
    std::optional<std::string> name;
    std::optional<int64_t> SoC;
    std::optional<int64_t> Zone1, Zone2, Zone3, Zone4, Zone5, Zone6, Zone7, Zone8;
    std::optional<int64_t> PCIe1, PCIe2;
    std::optional<int64_t> SSD1, SSD2, SSD3, SSD4, SSD5, SSD6, SSD7, SSD8, SSD9, SSD10, SSD11, SSD12;

    // Visits 24 fields: the name, SoC, 8 zones, 2 PCIe and 12 SSD readings.
    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("name", s.name);
        v("SoC", s.SoC);
        v("Zone1", s.Zone1);
        v("Zone2", s.Zone2);
        v("Zone3", s.Zone3);
        v("Zone4", s.Zone4);
        v("Zone5", s.Zone5);
        v("Zone6", s.Zone6);
        v("Zone7", s.Zone7);
        v("Zone8", s.Zone8);
        v("PCIe1", s.PCIe1);
        v("PCIe2", s.PCIe2);
        v("SSD1", s.SSD1);
        v("SSD2", s.SSD2);
        v("SSD3", s.SSD3);
        v("SSD4", s.SSD4);
        v("SSD5", s.SSD5);
        v("SSD6", s.SSD6);
        v("SSD7", s.SSD7);
        v("SSD8", s.SSD8);
        v("SSD9", s.SSD9);
        v("SSD10", s.SSD10);
        v("SSD11", s.SSD11);
        v("SSD12", s.SSD12);
    }
};

// Each part is optional as a whole, so test the part before its figures: an absent fan is not the
// same as a fan whose figures are all absent.
struct LogTherm {
    std::optional<FanInfo> Fan1;
    std::optional<FanInfo> Fan2;
    std::optional<FanInfo> Fan3;
    std::optional<ThermalInfo> thermal;

    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("Fan1", s.Fan1);
        v("Fan2", s.Fan2);
        v("Fan3", s.Fan3);
        v("thermal", s.thermal);
    }
};

}  // namespace quiven

// The fan and thermal types have coders of their own because LogTherm's fields are optionals of
// them.
template <>
struct quiven::json::Coder<quiven::FanInfo> : quiven::json::OptionalFieldsCoder<quiven::FanInfo> {};
template <>
struct quiven::json::Coder<quiven::ThermalInfo> : quiven::json::OptionalFieldsCoder<quiven::ThermalInfo> {};
template <>
struct quiven::json::Coder<quiven::LogTherm> : quiven::json::OptionalFieldsCoder<quiven::LogTherm> {};
