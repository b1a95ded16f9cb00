/*
 * Maps a port state to a string literal, so the returned view never dangles; a value outside the
 * enumeration reads as "INVALID".
 */
#include "foundation/ports/PortState.h"

namespace quiven {

std::string_view portStateName(PortState state)
{
    switch (state) {
    case PortState::INVALID: return "INVALID";
    case PortState::PS_ENUM: return "PS_ENUM";
    case PortState::PS_OPEN: return "PS_OPEN";
    case PortState::PS_LINK: return "PS_LINK";
    case PortState::PS_QRUN: return "PS_QRUN";
    }
    return "INVALID";
}

}  // namespace quiven
