// One HTTP request as the service's routes see it, taken apart once by the HTTP front: path
// segments and query values percent-decoded, header names in lower case.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim::cloud {

// The three listeners: sign-in and utility (/v1/oidc/, /v1/util/), the API, and the storage of
// upload parts.
enum class Listener { SignIn, Api, Storage };
const char* listenerName(Listener listener);

struct Request {
    Listener listener = Listener::Api;
    uint64_t connection = 0;
    std::string method;
    std::string target;                 // path and query as sent
    std::vector<std::string> segments;  // the path's segments, decoded
    std::map<std::string, std::string> query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Takes the request target ("/path?query", percent-encoded) apart into segments and query.
    void setTarget(const std::string& target);
    std::string path() const;  // "/" + segments joined by "/"
    std::optional<std::string> header(const std::string& lowerName) const;
    std::optional<std::string> queryValue(const std::string& name) const;
};

}  // namespace sim::cloud
