// Stops the program over a broken rule of its own code (a callback name given twice, an
// awaitable resumed twice), saying which.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quiven {

[[noreturn]] inline void programmingError(const std::string& message)
{
    std::fprintf(stderr, "programming error: %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace quiven
