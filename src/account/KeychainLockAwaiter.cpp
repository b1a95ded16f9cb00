/*
 * Moves a blocking lock request to a global queue and the resumption back to the main queue.
 */
#include "account/KeychainLockAwaiter.h"

#include "platform/dispatch/Dispatch.h"

namespace quiven {

void KeychainLockAwaiter::await_suspend(std::coroutine_handle<> caller)
{
    platform::dispatch::Queue::global().async([name = name_, result = result_, caller] {
        // The result must be in place before the resumption is queued, because await_resume
        // dereferences it unchecked.
        result->emplace(platform::security::KeychainLock::acquire(name));
        platform::dispatch::Queue::main().async([caller] { caller.resume(); });
    });
}

}  // namespace quiven
