// Takes a keychain lock (platform/security/KeychainLock.h) off the main thread, where waiting for
// another program to let go of it would stop the event loop, and resumes the coroutine on the
// main thread with the lock held, or with the reason there is none.
#pragma once

#include "platform/security/KeychainLock.h"

#include <coroutine>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace quiven {

class KeychainLockAwaiter {
public:
    using Result = std::expected<platform::security::KeychainLock, std::string>;

    explicit KeychainLockAwaiter(std::string name)
        : name_(std::move(name)), result_(std::make_shared<std::optional<Result>>())
    {
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller);
    Result await_resume() { return std::move(**result_); }

private:
    std::string name_;
    std::shared_ptr<std::optional<Result>> result_;
};

}  // namespace quiven
