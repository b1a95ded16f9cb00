// The JSON document a request carries as data (NUL-terminated, zero-padded), in its key order.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/jsondepth/JsonDepth.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace sim {

inline std::optional<nlohmann::ordered_json> requestDocument(std::span<const uint8_t> data)
{
    size_t n = 0;
    while (n < data.size() && data[n] != 0)
        ++n;
    if (n == data.size())
        return std::nullopt;  // no terminator
    auto doc = platform::jsondepth::parseJson<nlohmann::ordered_json>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    if (!doc || !doc->is_object())
        return std::nullopt;
    return std::move(*doc);
}

// A text of the document ("" when absent or not a text).
inline std::string documentText(const nlohmann::ordered_json& doc, const char* key)
{
    auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The NUL-terminated text at the start of the data ("" when there is none).
inline std::string requestText(std::span<const uint8_t> data)
{
    size_t n = 0;
    while (n < data.size() && data[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(data.data()), n);
}

}  // namespace sim
