// What the control commands' handlers share: the error reply and the numbers they read from a
// request.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace sim::control {

nlohmann::json error(const std::string& code, const std::string& message);
// A non-negative whole number, or a text of one in any base strtoull reads ("0x10", "16").
std::optional<uint64_t> number(const nlohmann::json& request, const char* key);

}  // namespace sim::control
