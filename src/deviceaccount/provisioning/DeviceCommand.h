// A completion-form command of the driver client, awaited on the main thread: the task resumes
// once the completion has answered, with no error or with the error it brought, unchanged.
#pragma once

#include "driverclient/CompletionAwaiter.h"

#include <QCoroTask>

#include <expected>
#include <string>

namespace quiven {

// start(completion) sends the command; `name` names the operation in the diagnostics of a
// completion answered twice. Callers build the task before they await it, the lambda outside
// the await expression (g++ 12 destroys a lambda made within one twice).
template <class Start>
QCoro::Task<std::expected<void, LocalizedError>> deviceCommand(std::string name, Start start)
{
    // A named awaiter: g++ 12 destroys a temporary one within the await expression twice.
    CompletionAwaiter<void> answer(std::move(name), std::move(start));
    co_return co_await answer;
}

}  // namespace quiven
