// The few facts of one device that the shell's small views and the feedback mail name, read from
// the driver client's snapshots (main thread, never on the driver client's queue).
#pragma once

#include <string>

namespace quiven {

class DriverClient;

struct DeviceSummary {
    std::string name;      // deviceName()
    std::string type;      // the model's name, else "Unknown"
    std::string firmware;  // firmwareVersion(), else the firmware record's build text, else "Unknown"
    std::string config;    // the hardware configuration's mode in decimal, else "Unknown"
    bool recovery = false; // the device runs its recovery firmware
};

DeviceSummary deviceSummary(const DriverClient& client, const std::string& fguid);

}  // namespace quiven
