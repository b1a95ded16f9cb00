// Suspends a coroutine on the main thread until a completion-style operation has answered, and
// resumes it there with the answer as an expected value: the error when the operation gave one,
// else the value. The completion may be called on any thread, exactly once; a second call stops
// the program. The awaiter may be copied: every copy shares one answer.
#pragma once

#include "deviceapi/DriverError.h"
#include "deviceapi/LocalizedError.h"
#include "driverclient/ProgrammingError.h"
#include "platform/dispatch/Dispatch.h"

#include <atomic>
#include <coroutine>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quiven {

// A completion that carries a value beside its optional error.
template <class V>
using ValueCompletion = std::function<void(V, std::optional<LocalizedError>)>;

// The completion an awaited result of type T is taken from: none for void, an optional value
// for an optional result, and an optional value that must be there for any other result.
template <class T>
struct CompletionFor {
    using type = ValueCompletion<std::optional<T>>;
};
template <>
struct CompletionFor<void> {
    using type = ErrorCompletion;
};
template <class U>
struct CompletionFor<std::optional<U>> {
    using type = ValueCompletion<std::optional<U>>;
};

template <class T>
class CompletionAwaiter {
public:
    using Result = std::expected<T, LocalizedError>;
    using Completion = typename CompletionFor<T>::type;
    // Called once, while the caller suspends, with the completion that resumes it.
    using Start = std::function<void(Completion)>;

    CompletionAwaiter(std::string name, Start start)
        : shared_(std::make_shared<Shared>(std::move(name))), start_(std::move(start))
    {
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller)
    {
        // Resumed by a block on the main queue, which can run only after this returns.
        platform::dispatch::Queue::main().assertCurrent();
        start_(completion(shared_, caller));
    }
    Result await_resume() { return std::move(*shared_->result); }

private:
    struct Shared {
        explicit Shared(std::string n) : name(std::move(n)) {}
        std::string name;
        std::atomic<bool> answered = false;
        std::optional<Result> result;
    };

    static void resume(const std::shared_ptr<Shared>& shared, std::coroutine_handle<> caller, Result result)
    {
        if (shared->answered.exchange(true))
            programmingError(shared->name + " resumed twice");
        shared->result.emplace(std::move(result));
        platform::dispatch::Queue::main().async([caller] { caller.resume(); });
    }

    static Completion completion(std::shared_ptr<Shared> shared, std::coroutine_handle<> caller)
    {
        if constexpr (std::is_void_v<T>) {
            return [shared, caller](std::optional<LocalizedError> error) {
                resume(shared, caller, error ? Result(std::unexpected(*error)) : Result());
            };
        } else {
            return [shared, caller](auto value, std::optional<LocalizedError> error) {
                if (error)
                    resume(shared, caller, std::unexpected(*error));
                else if constexpr (std::is_same_v<decltype(value), T>)
                    resume(shared, caller, std::move(value));
                else if (value)
                    resume(shared, caller, std::move(*value));
                else
                    // A result that must be there and is not.
                    resume(shared, caller, std::unexpected(LocalizedError(DriverError::deviceDNE)));
            };
        }
    }

    std::shared_ptr<Shared> shared_;
    Start start_;
};

}  // namespace quiven
