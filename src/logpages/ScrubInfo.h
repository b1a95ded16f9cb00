// The progress of the device's current scrub as the device client publishes it. All three
// fields absent stands for no scrub running.
#pragma once

#include <cstdint>
#include <optional>

#include "logpages/JobInfoScrub.h"
#include "logpages/JobState.h"

namespace quiven {

struct ScrubInfo {
    std::optional<int64_t> jobid;
    std::optional<JobState> state;  // idle: paused
    std::optional<JobInfoScrub> info;
};

}  // namespace quiven
