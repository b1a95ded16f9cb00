// The shared error values: the user-cancelled platform error and the message-only error.
#include "alert/GenericError.h"
#include "alert/NSError.h"

#include <gtest/gtest.h>

using quiven::GenericError;
using quiven::NSError;

// Both domain and number have to match: 3072 under the POSIX domain fails, and so does 3071 under
// the Cocoa one. The code string joins the two with a dot.
TEST(NSError, OnlyTheCocoaUserCancelledCodeIsUserCancelled)
{
    EXPECT_TRUE(NSError::userCancelled().isUserCancelled());
    EXPECT_EQ(NSError::userCancelled(), (NSError{"NSCocoaErrorDomain", 3072}));
    EXPECT_FALSE((NSError{"NSPOSIXErrorDomain", 3072}).isUserCancelled());
    EXPECT_FALSE((NSError{"NSCocoaErrorDomain", 3071}).isUserCancelled());
    EXPECT_FALSE((NSError{"", 0}).isUserCancelled());
    EXPECT_EQ(NSError::userCancelled().code(), "NSCocoaErrorDomain.3072");
}

// The description follows the message field as it stands when asked, so a later assignment shows,
// while the code stays fixed.
TEST(GenericError, ShowsItsMessage)
{
    GenericError error{"The container cannot be handed over."};
    EXPECT_EQ(error.localizedDescription(), "The container cannot be handed over.");
    error.message = "Try again.";
    EXPECT_EQ(error.localizedDescription(), "Try again.");
    EXPECT_EQ(error.code(), "GenericError");
}
