// The outcome of a device's shutdown that the user stopped at its daisy-chain question: nothing
// was changed. A disconnect of all devices reports it as the device that was not ejected.
#pragma once

#include <string>
#include <string_view>

namespace quiven {

struct DisconnectCancelled {
    std::string deviceName;

    std::string_view code() const { return "disconnectCancelled"; }
    std::string localizedDescription() const;
    bool operator==(const DisconnectCancelled&) const = default;
};

}  // namespace quiven
