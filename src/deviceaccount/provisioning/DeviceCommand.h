// A completion-form command of the driver client, awaited on the main thread: the task resumes
// once the completion has answered, with no error or with the error it brought, unchanged.
#pragma once

#include "driverclient/CompletionAwaiter.h"

#include <QCoroTask>

#include <expected>
#include <string>

namespace quiven {

// start(completion) sends the command; `name` names the operation in the diagnostics of a
// completion answered twice.
template <class Start>
QCoro::Task<std::expected<void, LocalizedError>> deviceCommand(std::string name, Start start)
{
    co_return co_await CompletionAwaiter<void>(std::move(name), std::move(start));
}

}  // namespace quiven
