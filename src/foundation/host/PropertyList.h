// Reads property lists in their XML and binary forms and in JSON text: dictionaries, arrays,
// strings, integers, reals, booleans, dates (kept as their XML text) and data (kept as bytes).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace quiven {

struct PropertyListError {
    std::string localizedDescription;
};

// The property list's top-level value, or an error that names what is wrong and where (nothing
// is read from a list that does not parse as a whole).
std::expected<nlohmann::json, PropertyListError> parsePropertyList(std::string_view text);

}  // namespace quiven
