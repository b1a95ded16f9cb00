// The run state of a device job.
#pragma once

#include <optional>
#include <string_view>

#include "logpages/PageCoding.h"

namespace quiven {

// idle: suspended (a scrub in this state shows as paused).
enum class JobState { init, busy, idle, fini };

// "JS_INIT", "JS_BUSY", "JS_IDLE", "JS_FINI".
std::string_view rawValue(JobState state);
// The state whose text is exactly this one; none for any other text.
std::optional<JobState> jobState(std::string_view rawValue);

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::JobState>
    : RawTextCoder<quiven::JobState, quiven::jobState, quiven::rawValue> {};
