// An owned, aligned, zero-filled copy of bytes whose address may be handed to code that keeps
// it (the renderer keeps its font buffers): whoever hands it over keeps the handler alive as
// long as that code may use the address. The buffer is released exactly once, by free() or with
// the handler; every load or allocation releases the previous one first.
#pragma once

#include <QtCore/QByteArray>

#include <cstddef>
#include <optional>

namespace quiven {

class SimplePointerHandler {
public:
    SimplePointerHandler() = default;
    ~SimplePointerHandler() { free(); }
    SimplePointerHandler(const SimplePointerHandler&) = delete;
    SimplePointerHandler& operator=(const SimplePointerHandler&) = delete;
    SimplePointerHandler(SimplePointerHandler&& other) noexcept;
    SimplePointerHandler& operator=(SimplePointerHandler&& other) noexcept;

    // Copies the data into a new buffer of exactly its length at the alignment (a power of two)
    // and keeps the data beside it. False, with the handler left empty, for an alignment that is
    // not a power of two.
    bool load(const QByteArray& data, size_t alignment);
    // A new zero-filled buffer of the length; no data is kept. False as for load.
    bool allocate(size_t size, size_t alignment);
    // Releases the buffer and empties the handler; nothing on an empty handler.
    void free();

    void* mutablePointer() const { return pointer_; }
    const void* rawPointer() const { return pointer_; }
    size_t size() const { return size_; }
    const std::optional<QByteArray>& dataOwner() const { return dataOwner_; }

private:
    void* pointer_ = nullptr;
    size_t size_ = 0;
    size_t alignment_ = 1;
    std::optional<QByteArray> dataOwner_;
};

}  // namespace quiven
