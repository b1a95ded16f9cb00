// An object with static storage that is built on first use and never destroyed.
//
// A function-local `static Log log(...)` (or a static string, map or list) is destroyed when the
// process exits, while a pool thread that is still finishing a block may read it: the program then
// reads freed memory at exit. Such objects are held in an Immortal instead:
//
//     const Log& log()
//     {
//         static const platform::oslog::Immortal<Log> log(mainBundleIdentifier(), "default");
//         return *log;
//     }
//
// The object lives in the Immortal's own aligned storage: no heap block to leak-check, no exit-time
// destructor (the Immortal's destructor is trivial, so the compiler registers none), and the
// static's thread-safe first-use construction is the language's own.
#pragma once

#include <memory>
#include <new>
#include <utility>

namespace platform::oslog {

template <class T>
class Immortal {
public:
    template <class... Args>
    explicit Immortal(Args&&... args)
    {
        ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    }
    Immortal(const Immortal&) = delete;
    Immortal& operator=(const Immortal&) = delete;
    // Trivial on purpose: T's destructor never runs.
    ~Immortal() = default;

    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    const T& get() const { return *std::launder(reinterpret_cast<const T*>(storage_)); }
    T& operator*() { return get(); }
    const T& operator*() const { return get(); }
    T* operator->() { return &get(); }
    const T* operator->() const { return &get(); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace platform::oslog
