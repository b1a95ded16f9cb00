// One entry of the hand-over sessions list: which hand-over, where it stands, the device's job id
// once known and the time limit of its current step in nanoseconds.
#pragma once

#include "handoff/HandoffRequestResponse.h"
#include "handoff/HandoffSessionMetadata.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace quiven {

struct HandoffSession {
    using Answer = std::function<void(HandoffRequestResponse)>;

    // Running; possibly still waiting for the other host.
    struct Ongoing {
        bool waitingForRemoteToAccept = false;
        std::optional<double> progress;
        std::optional<bool> cancelRequest;
    };
    // Ended with an error that is shown.
    struct Failed {
        std::string errorMessage;
    };
    // Started elsewhere, waiting for this host's answer, which the completion takes.
    struct Requested {
        Answer completion;
    };
    // Ended with an error after which the user may force the hand-over.
    struct Retry {
        Answer completion;
    };
    using Status = std::variant<Ongoing, Failed, Requested, Retry>;

    HandoffSessionMetadata metadata;
    Status status;
    std::optional<uint32_t> jobId;
    std::optional<uint64_t> timeout;  // nanoseconds, as the device counts them

    std::string id() const { return metadata.id(); }
};

// A hand-over's timeouts are counted in nanoseconds; the views and the sessions' messages give seconds.
inline constexpr uint64_t kNanosecondsPerSecond = 1'000'000'000;

}  // namespace quiven
