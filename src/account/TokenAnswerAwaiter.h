// Suspends a coroutine until a sign-in client's completion has come, on whatever thread, and
// resumes it on the main thread with what the completion carried: a reply, an error, both or
// neither. Only the first call of the completion counts.
#pragma once

#include "cloud/auth/AuthAPIClient.h"

#include <atomic>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace quiven {

struct TokenAnswer {
    std::optional<AuthAPIAuthorizeResponse> reply;
    std::optional<AuthAPIFailure> failure;
};

class TokenAnswerAwaiter {
public:
    // Called once, while the caller suspends, with the completion that resumes it.
    using Start = std::function<void(AuthAPIClient::TokenCompletion)>;

    explicit TokenAnswerAwaiter(Start start) : shared_(std::make_shared<Shared>()), start_(std::move(start)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller);
    TokenAnswer await_resume() { return std::move(shared_->answer); }

private:
    struct Shared {
        std::atomic<bool> answered = false;
        TokenAnswer answer;
    };
    std::shared_ptr<Shared> shared_;
    Start start_;
};

}  // namespace quiven
