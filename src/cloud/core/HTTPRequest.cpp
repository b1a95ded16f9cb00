#include "cloud/core/HTTPRequest.h"

#include <algorithm>
#include <cctype>

namespace quiven {

namespace {

// Takes unsigned char because std::tolower is undefined for negative values.
bool sameFieldName(const std::string& a, const std::string& b)
{
    return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

// Keeps names unique by rewriting a match where it stands: setting "Accept" over "accept" keeps
// its position but takes the new spelling.
void HTTPRequest::setValue(std::string value, const std::string& field)
{
    auto it = std::ranges::find_if(headers, [&](const auto& h) { return sameFieldName(h.first, field); });
    if (it != headers.end())
        *it = {field, std::move(value)};
    else
        headers.emplace_back(field, std::move(value));
}

}  // namespace quiven
