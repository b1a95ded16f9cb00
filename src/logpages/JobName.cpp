/*
 * Converts job kinds to and from their texts through one table, and lists the kinds for callers
 * that need them all.
 */
#include "logpages/JobName.h"

#include <array>

namespace quiven {

namespace {
constexpr RawValueTable<JobName, 5> kNames{{{
    {JobName::update, "fu"},
    {JobName::handoff, "handoff"},
    {JobName::scrub, "scrub"},
    {JobName::backupDFU, "backup-dfu"},
    {JobName::restoreDFU, "restore-dfu"},
}}};
// Separate from kNames, so a new kind has to be added to both. This order is what allJobNames()
// hands out.
constexpr std::array<JobName, 5> kAll{JobName::update, JobName::handoff, JobName::scrub, JobName::backupDFU,
                                      JobName::restoreDFU};
}  // namespace

std::string_view rawValue(JobName name) { return kNames.raw(name); }

std::optional<JobName> jobName(std::string_view rawValue) { return kNames.parse(rawValue); }

std::span<const JobName> allJobNames() { return kAll; }

}  // namespace quiven
