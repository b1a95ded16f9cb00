// A failure outside the cloud protocol, told by a domain and a code: the mock client's missing
// canned reply is {"Invalid URL", 404}; a canned file it cannot read is {"file", errno}.
#pragma once

#include <string>

namespace quiven {

struct PlatformError {
    std::string domain;
    int code = 0;
    std::string description;  // what the reader said; empty for the missing reply

    bool operator==(const PlatformError&) const = default;
};

}  // namespace quiven
