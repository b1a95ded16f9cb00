#include "handoff/AlignedBuffer.h"

#include <cstring>
#include <unistd.h>

namespace quiven {

std::optional<AlignedBuffer> AlignedBuffer::copyOf(std::string_view bytes)
{
    void* p = nullptr;
    // One byte at least, so that even an empty copy has an address of its own.
    if (posix_memalign(&p, static_cast<size_t>(sysconf(_SC_PAGESIZE)), bytes.empty() ? 1 : bytes.size()) != 0)
        return std::nullopt;
    std::memcpy(p, bytes.data(), bytes.size());
    return AlignedBuffer(p, bytes.size());
}

}  // namespace quiven
