/*
 * Describes the enclosure picture's buttons as data and derives from the device's records how they
 * look. The configuration lists hold sizes and relative offsets; layoutButtons() turns them into
 * frames, where a button's place depends on the ones before it in its kind, so list order matters.
 * The look functions read the thermal and port pages, join them with the faults and give 0-based
 * button indexes. Apart from the configuration lists, built once on first use, nothing is kept
 * between calls.
 */
#include "ui/status/DevicePictureRules.h"

#include "faults/FaultQueries.h"
#include "ui/status/ComponentRules.h"

#include <map>

namespace quiven {

using picture::ButtonConfig;
using picture::Frame;

ButtonImageNames buttonImageNames(DeviceButtonStyle style)
{
    switch (style) {
    case DeviceButtonStyle::ssdLeft:
        return {"ssd-l", "ssd-l-sel", "ssd-l_fail", "ssd-l_fail-sel"};
    case DeviceButtonStyle::ssdRight:
        return {"ssd-r", "ssd-r-sel", "ssd-r_fail", "ssd-r_fail-sel"};
    case DeviceButtonStyle::fan:
        return {"fan", "fan-sel", "fan_fail", "fan_fail-sel"};
    case DeviceButtonStyle::port:
        break;
    }
    // The port has no selected fault image of its own.
    return {"tbt-port", "tbt-port_sel", "tbt-port_err", "tbt-port_err"};
}

const std::vector<ButtonConfig>& fanButtonConfigs()
{
    // A function-local static: built on the first call and alive until the program ends, so the
    // returned reference stays valid. Laid out, the fans stand in one row at y 7, with x 22, 58
    // and 94 (22 + 24 + 12 = 58).
    static const std::vector<ButtonConfig> configs = [] {
        std::vector<ButtonConfig> c{{DeviceViewButtonType::fan, DeviceButtonStyle::fan, 1, {22, 7}, {24, 24}, std::nullopt}};
        for (int tag = 2; tag <= 3; ++tag)
            c.push_back({DeviceViewButtonType::fan, DeviceButtonStyle::fan, tag, {0, 0}, {24, 24}, picture::Point{12, 0}});
        return c;
    }();
    return configs;
}

const std::vector<ButtonConfig>& ssdButtonConfigs()
{
    // Two columns of six. Tags 1-6 run down the left one at x 9, with y from 39 to 139 in steps of
    // 20; tags 7-12 do the same in the right one at x 80.
    static const std::vector<ButtonConfig> configs = [] {
        std::vector<ButtonConfig> c{{DeviceViewButtonType::ssd, DeviceButtonStyle::ssdLeft, 1, {9, 39}, {51, 16}, std::nullopt}};
        for (int tag = 2; tag <= 6; ++tag)
            c.push_back({DeviceViewButtonType::ssd, DeviceButtonStyle::ssdLeft, tag, {0, 0}, {51, 16}, picture::Point{0, 20}});
        // Starts the right column. The offset's y of 0 sends layoutButtons() back to the first
        // row, y 39, and its x gives 9 + 51 + 20 = 80. The origin has no effect here, as this is
        // not the first button of its kind.
        c.push_back({DeviceViewButtonType::ssd, DeviceButtonStyle::ssdRight, 7, {0, 39}, {51, 16}, picture::Point{20, 0}});
        for (int tag = 8; tag <= 12; ++tag)
            c.push_back({DeviceViewButtonType::ssd, DeviceButtonStyle::ssdRight, tag, {0, 0}, {51, 16}, picture::Point{0, 20}});
        return c;
    }();
    return configs;
}

const std::vector<ButtonConfig>& portButtonConfigs()
{
    // One row at y 197, with x 21, 49, 77 and 105: each step is the width 16 plus the offset 12.
    static const std::vector<ButtonConfig> configs = [] {
        std::vector<ButtonConfig> c{{DeviceViewButtonType::port, DeviceButtonStyle::port, 1, {21, 197}, {16, 22}, std::nullopt}};
        for (int tag = 2; tag <= 4; ++tag)
            c.push_back({DeviceViewButtonType::port, DeviceButtonStyle::port, tag, {0, 0}, {16, 22}, picture::Point{12, 0}});
        return c;
    }();
    return configs;
}

std::vector<ButtonConfig> dorvexButtonConfigs()
{
    // Tags start again at 1 in each list, so in the joined list a button is identified by type and
    // tag together.
    std::vector<ButtonConfig> all = fanButtonConfigs();
    all.insert(all.end(), ssdButtonConfigs().begin(), ssdButtonConfigs().end());
    all.insert(all.end(), portButtonConfigs().begin(), portButtonConfigs().end());
    return all;
}

std::vector<Frame> layoutButtons(const std::vector<ButtonConfig>& configs)
{
    std::vector<Frame> frames(configs.size());
    struct Group {
        double firstY = 0;
        std::optional<Frame> previous;
    };
    // One running state per kind, so the kinds do not affect one another's places even if their
    // entries are mixed in the list.
    std::map<DeviceViewButtonType, Group> groups;
    for (size_t i = 0; i < configs.size(); ++i) {
        const ButtonConfig& c = configs[i];
        Group& g = groups[c.type];
        Frame f{0, 0, c.size.width, c.size.height};
        // The first button of a kind sets the row that later column starts return to; an offset it
        // might carry is not read.
        if (!g.previous) {
            f.x = c.origin.x;
            f.y = c.origin.y;
            g.firstY = c.origin.y;
        } else {
            const Frame& p = *g.previous;
            // An offset y other than 0 counts from the previous button, so a column grows
            // downwards; otherwise the button goes to the kind's first row, whatever row the
            // previous one was in.
            f.y = c.offset && c.offset->y != 0 ? p.y + c.offset->y : g.firstY;
            f.x = c.offset && c.offset->x != 0 ? p.x + p.width + c.offset->x : p.x;
        }
        // The next button of the kind is placed from this one, so after a jump to a new column the
        // following ones stack there.
        g.previous = f;
        frames[i] = f;
    }
    return frames;
}

std::vector<int> faultedFans(const LogTherm& therm, const FaultDictionary& faults)
{
    std::vector<int> out;
    // The position in this array is the index given out, so an absent fan does not shift the
    // others: with Fan1 missing and Fan3 faulted the result is 2.
    const std::optional<FanInfo>* fans[] = {&therm.Fan1, &therm.Fan2, &therm.Fan3};
    for (int i = 0; i < 3; ++i) {
        const auto& fan = *fans[i];
        if (!fan || !fan->name)
            continue;
        const auto list = faultsForFRU(faults, *fan->name);
        if (list && !list->empty())
            out.push_back(i);
    }
    return out;
}

std::vector<SSDButtonLook> ssdButtonLooks(const LogPortInfo& hostPorts, const FaultDictionary& faults,
                                          const std::function<void(const std::string&, const std::string&)>& mismatch)
{
    std::vector<SSDButtonLook> out;
    for (const auto& [key, port] : hostPorts.portinfos) {
        // Comes before the filter below, so `mismatch` also hears of loop-back entries and those
        // without a slot. The callback is tested because calling an empty std::function throws.
        if (port.name && *port.name != key && mismatch)
            mismatch(key, *port.name);
        if (port.loop.value_or(false) || !port.slot)
            continue;
        const auto list = faultsForFRU(faults, key);
        out.push_back({int(*port.slot - 1), list && !list->empty()});
    }
    return out;
}

std::vector<PortButtonLook> portButtonLooks(const LogPortInfo& ctlrPorts,
                                            const std::function<std::optional<FaultDictionary>()>& faults)
{
    std::vector<PortButtonLook> out;
    for (const auto& [key, port] : ctlrPorts.portinfos) {
        if (port.loop.value_or(false) || !port.slot || !port.state || !port.tbt)
            continue;
        std::optional<std::vector<FaultInfo>> portFaults;
        // Without a callback or a dictionary, portFaults stays empty and the port is judged by its
        // state alone.
        if (const auto all = faults ? faults() : std::nullopt)
            portFaults = faultsForPort(*all, *port.slot);
        // Keeps the index below within the map. It comes after the fault query, so `faults` is
        // asked for a port with an outlying slot too.
        if (*port.slot < 1 || *port.slot > int64_t(portSlotByColumn.size()))
            continue;
        // The map is read by slot here and not by column, which works because it swaps pairs: slot
        // 4 gives 3, hence index 2, and column 2 does show slot 4.
        const int position = int(portSlotByColumn[size_t(*port.slot - 1)]);
        if (portFaults && !portFaults->empty())
            out.push_back({position - 1, true, false});
        else
            out.push_back({position - 1, false, *port.state == "PS_QRUN" && *port.tbt == "S0"});
    }
    return out;
}

}  // namespace quiven
