// A platform error as a domain and a code, with the user-cancelled error through which an
// operation the user cancelled ends without being reported as a failure.
#pragma once

#include <cstdint>
#include <string>

namespace quiven {

inline constexpr const char* kNSCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr int64_t kNSUserCancelledError = 3072;

struct NSError {
    std::string domain;
    int64_t errorCode = 0;

    // A new error in the Cocoa domain with the user-cancelled code.
    static NSError userCancelled();
    // True exactly for the Cocoa domain with code 3072.
    bool isUserCancelled() const;

    // "<domain>.<code>", so that the error travels as any other completion error does.
    std::string code() const;
    // "The operation couldn’t be completed. (<domain> error <code>.)"
    std::string localizedDescription() const;

    bool operator==(const NSError&) const = default;
};

}  // namespace quiven
