#include "account/TokenAnswerAwaiter.h"

#include "platform/dispatch/Dispatch.h"

namespace quiven {

void TokenAnswerAwaiter::await_suspend(std::coroutine_handle<> caller)
{
    start_([shared = shared_, caller](std::optional<AuthAPIAuthorizeResponse> reply,
                                      std::optional<AuthAPIFailure> failure) {
        if (shared->answered.exchange(true))
            return;
        shared->answer = {std::move(reply), std::move(failure)};
        // Resumed by a block on the main queue, which runs only after the caller has suspended.
        platform::dispatch::Queue::main().async([caller] { caller.resume(); });
    });
}

}  // namespace quiven
