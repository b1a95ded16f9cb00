// The errors device operations report, and the one error value that carries any of them.
#include "driverclient/api/DriverError.h"
#include "driverclient/api/LocalizedError.h"

#include <gtest/gtest.h>

using namespace quiven;

namespace {

// A second error type, unrelated to DriverError, that a LocalizedError can also be built from. It
// holds no data, so any two of its values compare equal.
struct OtherError {
    std::string_view code() const { return "OTHER"; }
    std::string localizedDescription() const { return "other"; }
    bool operator==(const OtherError&) const = default;
};

TEST(DriverError, KeysAndTexts)
{
    EXPECT_EQ(DriverError::driverDNE.code(), "DRIVER_USER_DRIVER_DNE");
    EXPECT_EQ(DriverError::driverObjectDNE.localizedDescription(), "Communication with the quiven system extension failed.");
    EXPECT_EQ(DriverError::missingKeyData.code(), "DRIVER_USER_MISSING_KEY_DATA");
    auto refused = DriverError::connectionError(7, 9);
    EXPECT_EQ(refused.code(), "DRIVER_USER_CONNECTION_ERROR");
    EXPECT_EQ(refused.localizedDescription(), "There was a problem connecting to the device: incorrect password");
    EXPECT_EQ(DriverError::connectionError(5, 1).localizedDescription(),
              "There was a problem connecting to the device: unknown");
    // Both values share the first argument, 7, so equality has to take in the second as well: 9
    // against 6.
    EXPECT_NE(refused, DriverError::connectionError(7, 6));
}

TEST(LocalizedError, KeepsTheTypedError)
{
    LocalizedError error = DriverError::connectionError(7, 9);
    EXPECT_EQ(error.code(), "DRIVER_USER_CONNECTION_ERROR");
    EXPECT_EQ(error.localizedDescription(), "There was a problem connecting to the device: incorrect password");
    ASSERT_NE(error.as<DriverError>(), nullptr);
    // The second argument of connectionError comes back as the status code, so the 9 survives the
    // wrapping along with the code and text.
    EXPECT_EQ(error.as<DriverError>()->statusCode(), 9);
    // Asking for a type other than the one held gives null, so a caller must check the pointer
    // before using it.
    EXPECT_EQ(error.as<OtherError>(), nullptr);
    EXPECT_TRUE(error.is(DriverError::connectionError(7, 9)));
    EXPECT_FALSE(LocalizedError(OtherError{}).is(DriverError::deviceDNE));
}

}  // namespace
