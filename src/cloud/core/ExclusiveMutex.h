// A mutex that no thread may take while it already holds it. Its holders never call out while
// they hold it, so a second lock from the same thread is a programming error: it is caught by an
// assertion instead of hanging the thread.
#pragma once

#include <atomic>
#include <cassert>
#include <mutex>
#include <thread>

namespace quiven {

class ExclusiveMutex {
public:
    void lock()
    {
        assert(owner_.load(std::memory_order_relaxed) != std::this_thread::get_id() &&
               "ExclusiveMutex: locked again by the thread that holds it");
        mutex_.lock();
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void unlock()
    {
        owner_.store(std::thread::id{}, std::memory_order_relaxed);
        mutex_.unlock();
    }

private:
    std::mutex mutex_;
    // Only the holding thread compares against its own id, and it wrote that id itself.
    std::atomic<std::thread::id> owner_{};
};

}  // namespace quiven
