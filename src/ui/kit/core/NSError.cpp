/*
 * A user-cancelled error is told by domain and code together, since codes repeat across domains.
 */
#include "ui/kit/core/NSError.h"

namespace quiven {

NSError NSError::userCancelled() { return NSError{kNSCocoaErrorDomain, kNSUserCancelledError}; }

bool NSError::isUserCancelled() const { return domain == kNSCocoaErrorDomain && code == kNSUserCancelledError; }

}  // namespace quiven
