// One HTTP request as the cloud cores hand it to their session: the method as given, the whole
// address already percent-encoded, the header fields in the order they are set (no two with the
// same name, compared without case) and the body bytes, or none for a request without a body.
// A large body can instead be a range of bytes shared with the caller (sharedBody), which the
// session sends from where they lie and keeps alive until the exchange has ended.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quiven {

struct HTTPRequest {
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    // Used when `body` is none: the bytes [offset, offset + length) of `bytes`, never copied.
    struct SharedBody {
        std::shared_ptr<const std::string> bytes;
        size_t offset = 0;
        size_t length = 0;
    };
    std::optional<SharedBody> sharedBody;
    // False: a redirect is the request's answer, not followed (a sign-in must not carry its
    // password to wherever a reply points).
    bool followRedirects = true;

    // Sets a header field, replacing one of the same name in any letter case.
    void setValue(std::string value, const std::string& field);
};

}  // namespace quiven
