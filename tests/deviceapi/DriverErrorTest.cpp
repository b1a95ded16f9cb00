// The errors device operations report, the file-system names of a container format, and the
// one error value that carries any error.
#include "deviceapi/DriverError.h"
#include "deviceapi/DriverVolumeFormatType.h"
#include "deviceapi/LocalizedError.h"

#include <gtest/gtest.h>

#include <set>

using namespace quiven;

namespace {

// A second error type with the same members LocalizedError uses, needed to show that a lookup or
// comparison with the wrong type fails cleanly.
struct OtherError {
    std::string_view code() const { return "OTHER"; }
    std::string localizedDescription() const { return "other"; }
    bool operator==(const OtherError&) const = default;
};

// One row of the table: an error, the key code() must return and the text localizedDescription()
// must return, both for the argument true.
struct TextCase {
    DriverError error;
    const char* key;
    const char* text;
};

// Every case once, with the texts before macOS 13; the arguments are those the case names.
const std::vector<TextCase>& textCases()
{
    // Built on the first call, while the tests are already running, so copying the DriverError
    // constants does not depend on the order in which globals of different files are initialised.
    static const std::vector<TextCase> cases = {
        {DriverError::containerNameLen("Ärchiv"), "DRIVER_USER_CONTAINER_NAME_LEN", "The container name “Ärchiv” is too long."},
        {DriverError::containerNameDup("Projects"), "DRIVER_USER_CONTAINER_NAME_DUP",
         "The container name “Projects” is already in use."},
        {DriverError::connectionError(7, 9), "DRIVER_USER_CONNECTION_ERROR",
         "There was a problem connecting to the device: incorrect password"},
        {DriverError::restartEjectFailed("Dorvex", "volume busy"), "DRIVER_USER_RESTART_EJECT_FAILED",
         "Device “Dorvex” failed to eject: volume busy\n\nPlease eject all volumes and then restart device “Dorvex” to "
         "finish the update."},
        {DriverError::restartResetFailed("no answer"), "DRIVER_USER_RESTART_RESET_FAILED", "Device reset failed: no answer"},
        {DriverError::driverObjectDNE, "DRIVER_USER_DRIVER_OBJ_DNE", "Communication with the quiven system extension failed."},
        {DriverError::driverDNE, "DRIVER_USER_DRIVER_DNE", "The quiven system extension is not ready."},
        {DriverError::deviceDNE, "DRIVER_USER_DEVICE_DNE", "The requested device is not present."},
        {DriverError::invalidPassword, "DRIVER_USER_PASSWORD_INVALID", "The password does not meet the complexity requirements."},
        {DriverError::mismatchPassword, "DRIVER_USER_PASSWORD_MATCH", "Passwords do not match."},
        {DriverError::incorrectPassword, "DRIVER_USER_INCORRECT_PASSWORD", "The password is incorrect."},
        {DriverError::secureEnclaveLockout, "DRIVER_USER_SECURE_ENCLAVE_LOCKOUT", "The Secure Enclave is unavailable."},
        {DriverError::missingKeyData, "DRIVER_USER_MISSING_KEY_DATA", "The container key is missing from the Secure Enclave."},
        {DriverError::projectDNE, "DRIVER_USER_PROJECT_DNE", "The required project is not present."},
        {DriverError::containerDNE, "DRIVER_USER_CONTAINER_DNE", "The quiven container is not present."},
        {DriverError::containerName, "DRIVER_USER_CONTAINER_NAME", "Failed to change the container name."},
        {DriverError::notSupported, "DRIVER_USER_NOT_SUPPORTED",
         "The operation is not supported. Please update the quiven application and system extension."},
        {DriverError::deleteFailed, "DRIVER_USER_DELETE_FAILED", "The container could not be deleted."},
        {DriverError::encodeFailed, "DRIVER_USER_ENCODE_FAILED", "The data could not be encoded."},
        {DriverError::decodeFailed, "DRIVER_USER_DECODE_FAILED", "The data could not be decoded."},
        {DriverError::formatFailed, "DRIVER_USER_FORMAT_FAILED", "The container could not be formatted."},
        {DriverError::kextLoadSuccess, "DRIVER_USER_KEXT_SUCCESS", "quiven system extension is installed."},
        {DriverError::kextLoadDNE, "DRIVER_USER_KEXT_DNE",
         "The quiven system extension is not installed and the quiven install volume could not be located. Contact "
         "quiven Support for assistance."},
        {DriverError::kextLoadDrel, "DRIVER_USER_KEXT_DREL",
         "The quiven system extension is not installed. Please open the quiven install volume."},
        {DriverError::kextLoadError, "DRIVER_USER_KEXT_ERROR",
         "The quiven system extension did not load correctly. Contact quiven Support for assistance in resolving this "
         "problem."},
        {DriverError::kextLoadAllow, "DRIVER_USER_KEXT_ALLOW",
         "Please open the desktop's settings and allow the quiven driver."},
        {DriverError::kextLoadRestart, "DRIVER_USER_KEXT_RESTART",
         "Please open the desktop's settings and restart this computer to enable the quiven driver."},
        {DriverError::kextLoadProblem, "DRIVER_USER_KEXT_PROBLEM",
         "There is a problem with the quiven system extension. Reboot your computer to resolve."},
        {DriverError::missingFormats, "DRIVER_MISSING_LBA_FORMATS", "Failed to retrieve device configuration formats."},
    };
    return cases;
}

// Checks each row against the error, and the table against the enumeration, so that a new case
// cannot go untested.
TEST(DriverError, EveryCaseHasItsKeyAndText)
{
    std::set<DriverError::Case> seen;
    for (const auto& c : textCases()) {
        // Adds the row's key to the message of any failure inside the loop, which would otherwise
        // not tell which row it came from.
        SCOPED_TRACE(c.key);
        seen.insert(c.error.kind());
        EXPECT_EQ(c.error.code(true), c.key);
        EXPECT_EQ(c.error.localizedDescription(true), c.text);
    }
    // The set holds each kind once, so its size reaches caseCount only if every case has a row. A
    // case added without a row leaves it one short, and a duplicate row does not make up for it.
    EXPECT_EQ(seen.size(), DriverError::caseCount);
}

// Runs the same table with the argument false. All rows but the two approval errors must give the
// same key and text as with true.
TEST(DriverError, OnlyTheDriverApprovalTextsDependOnTheSystemVersion)
{
    for (const auto& c : textCases()) {
        SCOPED_TRACE(c.key);
        auto kind = c.error.kind();
        // These two are left out because their keys differ; they are checked by hand below.
        if (kind == DriverError::Case::kextLoadAllow || kind == DriverError::Case::kextLoadRestart)
            continue;
        EXPECT_EQ(c.error.code(false), c.key);
        EXPECT_EQ(c.error.localizedDescription(false), c.text);
    }
    // The key gains the suffix _VENTURA, while the sentence is the same one the table expects for
    // true. A change to either wording therefore has to be made in both places.
    EXPECT_EQ(DriverError::kextLoadAllow.code(false), "DRIVER_USER_KEXT_ALLOW_VENTURA");
    EXPECT_EQ(DriverError::kextLoadAllow.localizedDescription(false),
              "Please open the desktop's settings and allow the quiven driver.");
    EXPECT_EQ(DriverError::kextLoadRestart.code(false), "DRIVER_USER_KEXT_RESTART_VENTURA");
    EXPECT_EQ(DriverError::kextLoadRestart.localizedDescription(false),
              "Please open the desktop's settings and restart this computer to enable the quiven driver.");
}

// The text depends on both numbers. Status 9 after 7 reads "incorrect password" in the table, but
// the same 9 after 8 is "unknown", so the status alone does not choose the text.
TEST(DriverError, ConnectionErrorNamesTheStatusOrUnknown)
{
    const std::string prefix = "There was a problem connecting to the device: ";
    EXPECT_EQ(DriverError::connectionError(7, 7).localizedDescription(), prefix + "secure enclave unavailable");
    EXPECT_EQ(DriverError::connectionError(8, 9).localizedDescription(), prefix + "unknown");
    // Neither number has a text here, and the result is still a full sentence ending in "unknown".
    EXPECT_EQ(DriverError::connectionError(5, 1).localizedDescription(), prefix + "unknown");
}

// Each comparison changes one thing at a time, so a field left out of the equality makes a
// particular line fail.
TEST(DriverError, EqualWhenCaseAndPayloadAre)
{
    // The named constant and a value built from the bare case must be interchangeable.
    EXPECT_EQ(DriverError::deviceDNE, DriverError(DriverError::Case::deviceDNE));
    EXPECT_NE(DriverError::containerNameDup("a"), DriverError::containerNameDup("b"));
    // Same payload, different case: comparing the payload alone would call these equal.
    EXPECT_NE(DriverError::containerNameDup("a"), DriverError::containerNameLen("a"));
    // Only the second number differs, so the status has to take part in the comparison.
    EXPECT_NE(DriverError::connectionError(7, 9), DriverError::connectionError(7, 6));
    // Only the second text differs, so comparing the device name alone is not enough.
    EXPECT_NE(DriverError::restartEjectFailed("a", "b"), DriverError::restartEjectFailed("a", "c"));
    EXPECT_EQ(DriverError::restartEjectFailed("a", "b"), DriverError::restartEjectFailed("a", "b"));
}

// The raw texts must match exactly, and converting back gives the same spelling.
TEST(DriverVolumeFormatType, OnlyItsTwoTextsInTheirCase)
{
    EXPECT_EQ(driverVolumeFormatTypeFromRawValue("APFS"), DriverVolumeFormatType::apfs);
    EXPECT_EQ(driverVolumeFormatTypeFromRawValue("Raw"), DriverVolumeFormatType::raw);
    // Tries other letter case, a trailing space, the empty text and a format that is not offered.
    // Each must give no value, not the nearest match or a default.
    for (const char* text : {"apfs", "raw", "RAW", "APFS ", "", "ExFAT"})
        EXPECT_EQ(driverVolumeFormatTypeFromRawValue(text), std::nullopt) << text;
    EXPECT_EQ(rawValue(DriverVolumeFormatType::apfs), "APFS");
    EXPECT_EQ(rawValue(DriverVolumeFormatType::raw), "Raw");
}

// Wraps a typed error and checks that its code, its text and its own type can still be reached
// through the wrapper.
TEST(LocalizedError, KeepsTheTypedError)
{
    LocalizedError error = DriverError::connectionError(7, 9);
    EXPECT_EQ(error.code(), "DRIVER_USER_CONNECTION_ERROR");
    EXPECT_EQ(error.localizedDescription(), "There was a problem connecting to the device: incorrect password");
    // as() gives a null pointer for a type that is not held, so this is a fatal check before the
    // pointer is used on the next line.
    ASSERT_NE(error.as<DriverError>(), nullptr);
    // The status is the second argument of connectionError, 9 here, and not the 7 before it.
    EXPECT_EQ(error.as<DriverError>()->statusCode(), 9);
    EXPECT_EQ(error.as<OtherError>(), nullptr);
    // is() compares the held value, payload included, with a separately built error; it does not
    // need the same object.
    EXPECT_TRUE(error.is(DriverError::connectionError(7, 9)));
    // When the held type differs from the one asked about, the answer is simply false.
    EXPECT_FALSE(LocalizedError(OtherError{}).is(DriverError::deviceDNE));
}

}  // namespace
