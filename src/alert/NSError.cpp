/*
 * Builds and recognises the user-cancelled error, and derives an error's code and text from its
 * domain and number.
 */
#include "alert/NSError.h"

namespace quiven {

NSError NSError::userCancelled() { return NSError{kNSCocoaErrorDomain, kNSUserCancelledError}; }

// The domain must match too, since error numbers are unique only within their domain.
bool NSError::isUserCancelled() const { return domain == kNSCocoaErrorDomain && errorCode == kNSUserCancelledError; }

std::string NSError::code() const { return domain + "." + std::to_string(errorCode); }

std::string NSError::localizedDescription() const
{
    return "The operation couldn\u2019t be completed. (" + domain + " error " + std::to_string(errorCode) + ".)";
}

}  // namespace quiven
