// A freshly generated UUID in its standard text form (upper-case hexadecimal, hyphenated, no
// braces), as the onboarding's identities use it.
#pragma once

#include <string>

namespace quiven {

std::string newUUIDText();

}  // namespace quiven
