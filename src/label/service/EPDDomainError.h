// An error known only by a domain and a code, as the platform reports one that carries no case
// of ours: a resource command whose completion brought neither bytes nor an error ends with the
// empty domain and code 0.
#pragma once

#include <cstdint>
#include <string>

namespace quiven {

struct EPDDomainError {
    std::string domain;
    int64_t code_ = 0;

    // "<domain>:<code>" (":0" for the empty domain).
    std::string code() const { return domain + ":" + std::to_string(code_); }
    // The platform's text for such an error: "The operation couldn’t be completed. (<domain> error
    // <code>.)".
    std::string localizedDescription() const
    {
        return "The operation couldn\xE2\x80\x99t be completed. (" + domain + " error " + std::to_string(code_) + ".)";
    }
    bool operator==(const EPDDomainError&) const = default;
};

}  // namespace quiven
