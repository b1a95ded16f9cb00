// The head of an HTTP reply as a cloud request's outcome carries it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quiven {

struct HTTPResponse {
    int statusCode = 0;
    // The address that answered (after redirects), percent-encoded.
    std::string url;
    // The content type without its parameters ("application/json"), none without a content type.
    std::optional<std::string> mimeType;
    // The content type's charset parameter as sent ("utf-8"), none without one.
    std::optional<std::string> textEncodingName;
    // Every header field of the reply, in the order received.
    std::vector<std::pair<std::string, std::string>> headers;

    // Sets mimeType and textEncodingName from a Content-Type field: "application/json;
    // charset=utf-8" gives the MIME type before the first ";" and the charset among the
    // parameters after it (quotes taken off).
    void readContentType(const std::string& contentType);
};

}  // namespace quiven
