// A JSON record that could not be read or written: the message names the key and the fault.
#pragma once

#include <string>

namespace quiven {

struct JSONCodingError {
    std::string message;
    bool operator==(const JSONCodingError&) const = default;
};

}  // namespace quiven
