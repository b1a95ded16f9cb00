// What a successful erase tells the user: the alert's message and, where there is more to say,
// its informative text.
#pragma once

#include <optional>
#include <string>

namespace quiven {

struct DestructiveActionDone {
    std::string message;
    std::optional<std::string> information;

    bool operator==(const DestructiveActionDone&) const = default;
};

}  // namespace quiven
