// Folders and helper programs reach the tests through ctest's environment (quiven_add_test ENV),
// not through compile definitions, so that no folder name is on a compile line and a clone in
// another folder reuses the compiler cache of the first.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace quiven::test {

// The variable's value; a test run outside ctest stops here with the variable's name.
inline const char* requiredEnv(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        std::fprintf(stderr, "%s is not set: run this test through ctest\n", name);
        std::abort();
    }
    return value;
}

}  // namespace quiven::test
