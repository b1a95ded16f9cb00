// One item of a request address's query: a name and, usually, a value.
#pragma once

#include <optional>
#include <string>

namespace quiven {

struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const URLQueryItem&) const = default;
};

}  // namespace quiven
