// Resuming a suspended coroutine later on the Qt main thread's event loop, never inside the
// signal that brought the news: the resumed code may then close or drop the socket that is
// still emitting.
#pragma once

#include <coroutine>
#include <vector>

namespace quiven {

// Posts the resumption to the main thread's event loop; needs the process's Qt application.
void resumeOnMainThread(std::coroutine_handle<> handle);

// Coroutines waiting for a change on the main thread; wakeAll resumes every one of them later,
// and each looks again at what it waits for. Every waiting task must be awaited to its end.
class MainThreadWaiters {
public:
    struct Awaiter {
        MainThreadWaiters& waiters;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { waiters.handles_.push_back(handle); }
        void await_resume() const noexcept {}
    };

    // co_await waiters.next(): suspends until the next wakeAll.
    Awaiter next() { return Awaiter{*this}; }
    void wakeAll();

private:
    std::vector<std::coroutine_handle<>> handles_;
};

}  // namespace quiven
