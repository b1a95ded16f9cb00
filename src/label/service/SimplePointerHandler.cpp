/*
 * Manages one aligned heap block together with its size, its alignment and, after a load, the
 * bytes it was filled from. Loading goes through allocate, and allocate starts with free, so at
 * most one block is held at a time. A move hands the block over and leaves the source empty.
 */
#include "label/service/SimplePointerHandler.h"

#include <bit>
#include <cstring>
#include <new>
#include <utility>

namespace quiven {

SimplePointerHandler::SimplePointerHandler(SimplePointerHandler&& other) noexcept
    : pointer_(std::exchange(other.pointer_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      alignment_(other.alignment_),
      dataOwner_(std::exchange(other.dataOwner_, std::nullopt))
{
}

SimplePointerHandler& SimplePointerHandler::operator=(SimplePointerHandler&& other) noexcept
{
    // Without this test a self-move would free the very buffer it is about to take.
    if (this != &other) {
        free();
        pointer_ = std::exchange(other.pointer_, nullptr);
        size_ = std::exchange(other.size_, 0);
        alignment_ = other.alignment_;
        dataOwner_ = std::exchange(other.dataOwner_, std::nullopt);
    }
    return *this;
}

bool SimplePointerHandler::allocate(size_t size, size_t alignment)
{
    // Runs before the alignment is checked, so a refused call also drops the previous buffer.
    free();
    if (!std::has_single_bit(alignment))
        return false;
    // Always a block of its own, even for no bytes, so that an empty buffer still has an
    // address of the asked alignment.
    pointer_ = ::operator new(size == 0 ? 1 : size, std::align_val_t(alignment));
    // Kept because the aligned operator delete in free must get the alignment that was given to
    // new.
    alignment_ = alignment;
    size_ = size;
    std::memset(pointer_, 0, size == 0 ? 1 : size);
    return true;
}

bool SimplePointerHandler::load(const QByteArray& data, size_t alignment)
{
    if (!allocate(static_cast<size_t>(data.size()), alignment))
        return false;
    dataOwner_ = data;
    if (!data.isEmpty())
        std::memcpy(pointer_, data.constData(), static_cast<size_t>(data.size()));
    return true;
}

void SimplePointerHandler::free()
{
    if (pointer_) {
        ::operator delete(pointer_, std::align_val_t(alignment_));
        pointer_ = nullptr;
    }
    dataOwner_.reset();
    size_ = 0;
}

}  // namespace quiven
