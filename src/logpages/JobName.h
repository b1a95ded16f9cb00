// The kind of a device job. Its text is both what the job page names the job and what the
// start-job command sends to start one.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "logpages/PageCoding.h"

namespace quiven {

enum class JobName { update, handoff, scrub, backupDFU, restoreDFU };

// "fu", "handoff", "scrub", "backup-dfu", "restore-dfu".
std::string_view rawValue(JobName name);
// The kind whose text is exactly this one; none for any other text.
std::optional<JobName> jobName(std::string_view rawValue);
// All five kinds: update, handoff, scrub, backupDFU, restoreDFU.
std::span<const JobName> allJobNames();

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::JobName>
    : RawTextCoder<quiven::JobName, quiven::jobName, quiven::rawValue> {};
