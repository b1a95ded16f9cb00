// An error that carries nothing but a message for the user.
#pragma once

#include <string>
#include <string_view>

namespace quiven {

struct GenericError {
    std::string message;

    std::string_view code() const { return "GenericError"; }
    // What the user is shown: the message itself.
    const std::string& localizedDescription() const { return message; }

    bool operator==(const GenericError&) const = default;
};

}  // namespace quiven
