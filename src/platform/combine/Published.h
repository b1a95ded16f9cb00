// An observable stored property: reading gives the value, assigning stores it and publishes it.
// Its publisher gives a new subscriber the current value first. Safe to use from any thread.
#pragma once

#include "platform/combine/CurrentValueSubject.h"

namespace platform::combine {

template <class T>
class Published {
public:
    Published() requires std::is_default_constructible_v<T> : subject_(T{}) {}
    explicit Published(T initial) : subject_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    T get() const { return subject_.value(); }
    operator T() const { return get(); }
    // f(const T&) on the value in place (CurrentValueSubject::read).
    template <class F>
    auto read(F&& f) const
    {
        return subject_.read(std::forward<F>(f));
    }
    // The value is stored before subscribers are called, so they read the new value.
    void set(const T& value) { subject_.send(value); }
    Published& operator=(const T& value)
    {
        set(value);
        return *this;
    }

    AnyPublisher<T> publisher() const { return subject_.eraseToAnyPublisher(); }

private:
    CurrentValueSubject<T> subject_;
};

}  // namespace platform::combine
