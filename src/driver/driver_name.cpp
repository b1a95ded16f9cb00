// Container names as the device stores them, and their comparison.
#include <cstring>

#include "driver/DriverInterface.h"
#include "maker/memvo/vmem.h"

// Normalises a name in place, then compares names in that form. Leading bytes 1 to 32 and later
// control bytes go, inner runs of spaces become one, and trailing spaces vanish because a space is
// written only before a following character: " a   b " becomes "a b". Output never overtakes
// input, so no second buffer is needed.
char* driver_name_normalize(char* name)
{
    const unsigned char* in = reinterpret_cast<unsigned char*>(name);
    while (*in >= 1 && *in <= 32)
        ++in;
    char* out = name;
    bool pendingSpace = false;
    for (; *in; ++in) {
        unsigned char c = *in;
        if (c < 32)
            continue;
        if (c == ' ') {
            pendingSpace = true;
            continue;
        }
        if (pendingSpace && out != name)
            *out++ = ' ';
        pendingSpace = false;
        *out++ = static_cast<char>(c);
    }
    *out = '\0';
    return name;
}

// Only the candidate is normalised, so stored must already be in that form. Running out of memory
// reads as no match.
bool driver_container_name_matches(const char* stored, const char* candidate)
{
    size_t len = std::strlen(candidate);
    auto* copy = static_cast<char*>(vmem_alloc(vmem_heap, len + 1, 0));
    if (!copy)
        return false;
    std::memcpy(copy, candidate, len + 1);
    driver_name_normalize(copy);
    bool same = std::strcmp(stored, copy) == 0;
    // Freed by the allocated size, since normalising may have shortened the text.
    vmem_free(vmem_heap, copy, len + 1);
    return same;
}
