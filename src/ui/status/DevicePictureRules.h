// The enclosure picture's buttons, free of widgets: their kinds, image names, the three
// configuration lists and where they place each button, and which buttons the device's records
// enable and mark as faulted.
#pragma once

#include "faults/FaultInfo.h"
#include "logpages/LogPortInfo.h"
#include "logpages/LogTherm.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

// One to one with ComponentKind, in the same order.
enum class DeviceViewButtonType { fan, ssd, port };

enum class DeviceButtonStyle { ssdLeft, ssdRight, fan, port };

// The image names of a style's four looks; looked up by the picture at each use.
struct ButtonImageNames {
    std::string normal;
    std::string selected;
    std::string fault;
    std::string selectedFault;
};
ButtonImageNames buttonImageNames(DeviceButtonStyle style);

// The picture's own button record (the kit's QuivenButton has an unrelated one of this name).
namespace picture {

struct Point {
    double x = 0;
    double y = 0;
};
struct Size {
    double width = 0;
    double height = 0;
};

struct ButtonConfig {
    DeviceViewButtonType type;
    DeviceButtonStyle style;
    int tag;  // from 1 within its kind
    Point origin;  // used for the first button of its kind only
    Size size;
    std::optional<Point> offset;  // from the previous button of its kind; none for the first
};

// The frame of one laid-out button, from the picture's top-left corner.
struct Frame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

}  // namespace picture

const std::vector<picture::ButtonConfig>& fanButtonConfigs();
const std::vector<picture::ButtonConfig>& ssdButtonConfigs();
const std::vector<picture::ButtonConfig>& portButtonConfigs();
// The three lists joined: fans, SSDs, ports (19 buttons).
std::vector<picture::ButtonConfig> dorvexButtonConfigs();

// The frames of the configurations, in list order. Each kind is laid out by itself: its first
// button at its origin; each further one below the previous (offset y not 0) or else at the
// kind's first row, and after the previous one's trailing edge plus offset x (offset x not 0) or
// else at the previous one's leading edge.
std::vector<picture::Frame> layoutButtons(const std::vector<picture::ButtonConfig>& configs);

// The 0-based fan indexes (Fan1, Fan2, Fan3) whose unit has visible faults.
std::vector<int> faultedFans(const LogTherm& therm, const FaultDictionary& faults);

// One SSD button's look from the host-side port page.
struct SSDButtonLook {
    int index;  // slot - 1
    bool fault;
};
// Loop-back entries and entries without a slot are left out. An entry whose key differs from
// its `name` is taken by its key (faults name the unit by the key); `mismatch` is told of it.
std::vector<SSDButtonLook> ssdButtonLooks(const LogPortInfo& hostPorts, const FaultDictionary& faults,
                                          const std::function<void(const std::string& key, const std::string& name)>& mismatch = {});

// One port button's look from the controller-side port page.
struct PortButtonLook {
    int index;  // the button: portSlotByColumn's column of the slot, 0-based
    bool fault;
    bool enabled;
};
// Entries with `loop` true, without slot, state or tbt, or with a slot other than 1-4 are left
// out. A faulted port stays disabled; a port is enabled when it runs ("PS_QRUN", tbt "S0").
// `faults` is asked anew for each port, as the device's faults may change meanwhile.
std::vector<PortButtonLook> portButtonLooks(const LogPortInfo& ctlrPorts,
                                            const std::function<std::optional<FaultDictionary>()>& faults);

}  // namespace quiven
