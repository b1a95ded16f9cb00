// Broken invariants of the device layer: a callback without the context it was given, a
// driver client gone before its device clients. They are programming errors, not failures of
// an operation, so the program stops with a line that names them.
#pragma once

#include <string_view>

namespace quiven {

// Logs the message as a fault and aborts.
[[noreturn]] void stopProgram(std::string_view message);

}  // namespace quiven
