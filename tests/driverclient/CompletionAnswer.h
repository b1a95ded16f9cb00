// One answer of a completion-form operation, waited for: the values and the error it brought,
// whether it came on the driver queue, and how often it came (counted once the blocks queued
// meanwhile have run, so that a second call would show).
#pragma once

#include "deviceapi/LocalizedError.h"
#include "platform/dispatch/Dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

template <class... Values>
struct CompletionAnswer {
    std::tuple<Values...> values{};
    std::optional<quiven::LocalizedError> error;
    bool onQueue = false;
    int calls = 0;
};

// start(completion) calls the operation; the completion takes Values... and then the error.
template <class... Values, class Start>
CompletionAnswer<Values...> answerOf(const platform::dispatch::Queue& queue, Start&& start)
{
    struct Shared {
        std::mutex m;
        CompletionAnswer<Values...> answer;
        std::promise<void> first;
    };
    auto shared = std::make_shared<Shared>();
    std::future<void> first = shared->first.get_future();
    start([shared, queue](Values... values, std::optional<quiven::LocalizedError> error) {
        std::lock_guard l(shared->m);
        CompletionAnswer<Values...>& a = shared->answer;
        if (++a.calls > 1)
            return;
        a.values = std::tuple<Values...>(std::move(values)...);
        a.error = std::move(error);
        a.onQueue = queue.isCurrent();
        shared->first.set_value();
    });
    EXPECT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    queue.sync([] {});
    std::lock_guard l(shared->m);
    return shared->answer;
}
