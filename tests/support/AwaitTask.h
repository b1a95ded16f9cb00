// Runs a coroutine task on the Qt event loop until it ends and gives its result, also for results
// without a default value (which QCoro::waitFor needs).
#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <optional>
#include <utility>

namespace quiven::test {

template <class T>
T awaitTask(QCoro::Task<T>&& task)
{
    std::optional<T> result;
    QEventLoop loop;
    auto run = [&]() -> QCoro::Task<void> {
        result.emplace(co_await std::move(task));
        loop.quit();
    };
    auto running = run();
    if (!result)
        loop.exec();
    return std::move(*result);
}

}  // namespace quiven::test
