/*
 * Splits a Content-Type value at its semicolons into the type and its parameters, of which only
 * the charset is kept.
 */
#include "cloud/core/HTTPResponse.h"

#include "cloud/core/HTTPFieldText.h"

namespace quiven {

void HTTPResponse::readContentType(const std::string& contentType)
{
    size_t semicolon = contentType.find(';');
    // An empty type, as in "; charset=utf-8", leaves mimeType as it was.
    if (std::string type(http_field::trimmed(std::string_view(contentType).substr(0, semicolon))); !type.empty())
        mimeType = std::move(type);
    while (semicolon != std::string::npos) {
        const size_t start = semicolon + 1;
        semicolon = contentType.find(';', start);
        // For the last parameter semicolon is npos; the oversized count is then clamped to the end
        // of the text.
        const std::string_view parameter = http_field::trimmed(std::string_view(contentType).substr(start, semicolon - start));
        const size_t equals = parameter.find('=');
        if (equals == std::string::npos || !http_field::equalsIgnoringCase(http_field::trimmed(parameter.substr(0, equals)), "charset"))
            continue;
        std::string value(http_field::trimmed(parameter.substr(equals + 1)));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // When charset is repeated, the last one wins.
        textEncodingName = std::move(value);
    }
}

}  // namespace quiven
