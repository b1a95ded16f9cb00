/*
 * Converts hand-over types to and from their text through one table, so both directions agree.
 */
#include "handoff/HandoffType.h"

namespace quiven {

namespace {
// The 6 counts the rows: a new HandoffType case needs its own row and a higher count.
constexpr RawValueTable<HandoffType, 6> kHandoffTypes{{{
    {HandoffType::push, "push"},
    {HandoffType::pull, "pull"},
    {HandoffType::share, "share"},
    {HandoffType::unshare, "unshare"},
    {HandoffType::request, "request"},
    {HandoffType::take, "take"},
}}};
}  // namespace

std::string_view rawValue(HandoffType type) { return kHandoffTypes.raw(type); }

std::optional<HandoffType> handoffType(std::string_view rawValue) { return kHandoffTypes.parse(rawValue); }

}  // namespace quiven
