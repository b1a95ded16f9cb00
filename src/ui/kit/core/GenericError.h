// An error that carries nothing but a message for the user.
#pragma once

#include <string>

namespace quiven {

struct GenericError {
    std::string message;

    // What the user is shown: the message itself.
    const std::string& localizedDescription() const { return message; }
};

}  // namespace quiven
