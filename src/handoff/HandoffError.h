// The end of a hand-over job with an NVMe status: the texts of the statuses that have their own
// (time-out, denial, cancel) and the driver's status text for the others.
#pragma once

#include "handoff/HandoffSessionMetadata.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quiven {

struct HandoffError {
    HandoffError(HandoffSessionMetadata metadata, uint8_t sct, uint8_t sc);

    HandoffSessionMetadata metadata;
    uint8_t sct = 0;
    uint8_t sc = 0;
    // The status code types whose codes have texts of their own: the generic type.
    std::vector<uint8_t> supportedTypes;
    // Those texts: 25 "handoff request timed out", 21 "... was denied", 7 "... was canceled".
    std::map<uint8_t, std::string> supportedCodes;
    // "Failed to transfer container “%@” to “%@”: %@".
    std::string errorBody;

    std::string_view code() const { return "HANDOFF_ERROR"; }
    // The body with the container's name, the destination host's name and the reason.
    std::string localizedDescription() const;
    // Whether the user may force the hand-over: an unshare that this host receives, ended with a
    // status other than (0, 0).
    bool isRetryable() const;

    bool operator==(const HandoffError&) const = default;
};

}  // namespace quiven
