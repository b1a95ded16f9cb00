#include "logpages/JobState.h"

namespace quiven {

namespace {
constexpr RawValueTable<JobState, 4> kStates{{{
    {JobState::init, "JS_INIT"},
    {JobState::busy, "JS_BUSY"},
    {JobState::idle, "JS_IDLE"},
    {JobState::fini, "JS_FINI"},
}}};
}  // namespace

std::string_view rawValue(JobState state) { return kStates.raw(state); }

std::optional<JobState> jobState(std::string_view rawValue) { return kStates.parse(rawValue); }

}  // namespace quiven
