// What the awaitable forms of the driver client return: a task on the main thread that gives the
// value, or the error the operation reported.
#pragma once

#include "deviceapi/LocalizedError.h"

#include <QCoroFwd>

#include <expected>

namespace quiven {

template <class T>
using Awaited = QCoro::Task<std::expected<T, LocalizedError>>;

}  // namespace quiven
