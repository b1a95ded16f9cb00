/*
 * Converts job states to and from their texts through one table: busy is written as "JS_BUSY", and
 * that text parses back to busy.
 */
#include "logpages/JobState.h"

namespace quiven {

namespace {
constexpr RawValueTable<JobState, 4> kJobStates{{{
    {JobState::init, "JS_INIT"},
    {JobState::busy, "JS_BUSY"},
    {JobState::idle, "JS_IDLE"},
    {JobState::fini, "JS_FINI"},
}}};
}  // namespace

std::string_view rawValue(JobState state) { return kJobStates.raw(state); }

std::optional<JobState> jobState(std::string_view rawValue) { return kJobStates.parse(rawValue); }

}  // namespace quiven
