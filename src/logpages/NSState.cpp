/*
 * Converts a container's state to and from its device text through one shared table, so both
 * directions use the same spellings.
 */
#include "logpages/NSState.h"

namespace quiven {

namespace {
constexpr RawValueTable<NSState, 3> kNSStates{{{
    {NSState::offline, "NSC_OFFLINE"},
    {NSState::online, "NSC_ONLINE"},
    {NSState::faulted, "NSC_FAULTED"},
}}};
}  // namespace

std::string_view rawValue(NSState state) { return kNSStates.raw(state); }

std::optional<NSState> nsState(std::string_view rawValue) { return kNSStates.parse(rawValue); }

}  // namespace quiven
