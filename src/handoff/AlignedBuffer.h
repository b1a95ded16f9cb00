// Bytes in a buffer of their own, starting on a virtual-memory page boundary: what the driver's
// requests take as data. Freed with the object.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

namespace quiven {

class AlignedBuffer {
public:
    // A page-aligned copy of exactly these bytes; none when the memory cannot be had.
    static std::optional<AlignedBuffer> copyOf(std::string_view bytes);

    void* data() const { return bytes_.get(); }
    size_t size() const { return size_; }

private:
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    AlignedBuffer(void* bytes, size_t size) : bytes_(bytes), size_(size) {}
    std::unique_ptr<void, Free> bytes_;
    size_t size_ = 0;
};

}  // namespace quiven
