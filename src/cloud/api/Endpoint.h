// One HTTP call of the cloud API: where it goes, how, and with what. Scheme, host and port come
// from the API base address of the environment stored last, read afresh on every use.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>

#include "cloud/core/CloudAPIError.h"
#include "cloud/core/RequestMethod.h"

namespace quiven {

class Endpoint {
public:
    using Fields = std::map<std::string, std::string>;

    virtual ~Endpoint() = default;

    // The base address's scheme, "https" when it has none.
    virtual std::string scheme() const;
    // The base address's host, empty when it has none.
    virtual std::string host() const;
    // The base address's port, none when it names none: the development API listens on one.
    virtual std::optional<int> port() const;
    // The absolute path, beginning with "/", its inserted texts already percent-encoded.
    virtual std::string path() const = 0;
    virtual RequestMethod method() const = 0;
    // "Scheme: https Host: h Path: /p Method: GET"
    virtual std::string description() const;
    // The canned reply of the mock client, a "json" resource of the package's bundle.
    virtual std::optional<std::string> mockDataName() const = 0;
    // The encoded body, none for a call without one; `invalidBody` when the record cannot be
    // written, so that the call fails rather than going out without its body.
    virtual std::expected<std::optional<std::string>, CloudAPIError> bodyData() const = 0;
    virtual std::optional<Fields> header() const = 0;
    virtual std::optional<Fields> queryParameters() const = 0;
};

// The parts of the stored environment's API base address, read afresh: its scheme as written
// (empty when it has none), its host (empty when none), its port (none when it names none).
std::string apiBaseScheme();
std::string apiBaseHost();
std::optional<int> apiBasePort();

// The text as one path segment: every character but the unreserved ones percent-encoded, so a
// "/" or "?" in an e-mail address cannot change the path.
std::string pathSegment(const std::string& text);

}  // namespace quiven
