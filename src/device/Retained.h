// A shared object handed to a C-style callback as its bare context value, together with one
// strong reference that travels with the value: the callback that ends the chain takes the
// reference back, one that starts the next call only looks through it and passes it on.
#pragma once

#include <memory>

namespace quiven {

// The context value that carries one strong reference to the object.
template <class T>
void* passRetained(std::shared_ptr<T> object)
{
    return new std::shared_ptr<T>(std::move(object));
}

// The object behind a context value, the reference staying with the value.
template <class T>
T& retainedObject(void* value)
{
    return **static_cast<std::shared_ptr<T>*>(value);
}

// Takes the reference back; the value is spent.
template <class T>
std::shared_ptr<T> takeRetained(void* value)
{
    std::unique_ptr<std::shared_ptr<T>> holder(static_cast<std::shared_ptr<T>*>(value));
    return std::move(*holder);
}

}  // namespace quiven
