// Small text rules of HTTP header fields, shared by the reply's head and its reader.
#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

namespace quiven::http_field {

// Without the blanks and tabs around it.
inline std::string_view trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Equal but for the case of ASCII letters, as field names and tokens compare.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace quiven::http_field
