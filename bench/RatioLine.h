// The line a benchmark program's figure is read from: its label, the ratio and the goal as given.
#pragma once

#include <cstdio>

namespace bench {

inline void printRatioLine(const char* label, double ratio, double goal)
{
    std::printf("%-40s %.2f (goal <= %g)\n", label, ratio, goal);
}

}  // namespace bench
