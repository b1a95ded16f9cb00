// The one failure value that a run of several operations shares: each completion that reports an
// error stores it, replacing the one before, and one without an error leaves it. Completions of
// one run may come on different threads, so the slot is locked.
#pragma once

#include "deviceapi/LocalizedError.h"

#include <mutex>
#include <optional>

namespace quiven {

class CollectedError {
public:
    void store(const std::optional<LocalizedError>& error)
    {
        if (!error)
            return;
        std::lock_guard lock(mutex_);
        error_ = error;
    }
    std::optional<LocalizedError> value() const
    {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<LocalizedError> error_;
};

}  // namespace quiven
