// One page of the fault window: the fault, and whether and how the page offers its action.
#pragma once

#include "faults/FaultInfo.h"

#include <functional>
#include <optional>
#include <string>

namespace quiven {

struct FaultViewConfig {
    FaultInfo fault;
    bool hasSecondaryButton = false;
    std::optional<std::string> secondaryButtonTitle;
    // Runs after the window's sheet has ended; empty for none.
    std::function<void()> secondaryButtonAction;
};

// The action titles the window's callers give their pages: "Capture Logs..." and
// "Register Device..." in English. Each is looked up once and kept for the life of the process.
const std::string& captureLogsButtonTitle();
const std::string& registerDeviceButtonTitle();

}  // namespace quiven
