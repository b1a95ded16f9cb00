// Overwrites a secret text's bytes before its memory is given back, so that a password the
// onboarding kept for a while does not linger in freed memory.
#pragma once

#include <string.h>

#include <string>

namespace quiven {

inline void wipeText(std::string& text)
{
    // Also the spare capacity: a shorter value written over a longer one left its tail there.
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

}  // namespace quiven
