/*
 * Turns a DriverError into its key and its user-facing text. Both come from one row of a constant
 * table, which textOf picks by the case and, for the two driver-approval cases, by the macOS
 * generation. The public methods without an argument ask the host for that generation and pass it
 * to the overloads that do the work. Those two methods are also what LocalizedError needs to carry
 * this type. Only localizedDescription uses the payload, so errors of one case share a key
 * whatever they name.
 */
#include "deviceapi/DriverError.h"

#include "deviceapi/ErrorText.h"
#include "driver/nvme_status.h"
#include "foundation/host/HostInfo.h"

#include <array>

namespace quiven {

namespace {

// In the order of the cases; the two driver-approval cases give their macOS 12 row here.
constexpr std::array<ErrorText, DriverError::caseCount> kDriverErrorTexts = {{
    {"DRIVER_USER_CONTAINER_NAME_LEN", "The container name “%@” is too long.", "the container name is too long."},
    {"DRIVER_USER_CONTAINER_NAME_DUP", "The container name “%@” is already in use.",
     "the container name is already in use."},
    {"DRIVER_USER_CONNECTION_ERROR", "There was a problem connecting to the device: %@",
     "There was a problem connecting to the device."},
    {"DRIVER_USER_RESTART_EJECT_FAILED",
     "Device “%@” failed to eject: %@\n\nPlease eject all volumes and then restart device “%@” to finish the update.",
     "Device failed to eject"},
    {"DRIVER_USER_RESTART_RESET_FAILED", "Device reset failed: %@", "Device reset failed."},
    {"DRIVER_USER_DRIVER_OBJ_DNE", "Communication with the quiven system extension failed.",
     "Communication with the quiven system extension failed."},
    {"DRIVER_USER_DRIVER_DNE", "The quiven system extension is not ready.", "The quiven system extension is not ready."},
    {"DRIVER_USER_DEVICE_DNE", "The requested device is not present.", "The requested device is not present."},
    {"DRIVER_USER_PASSWORD_INVALID", "The password does not meet the complexity requirements.",
     "The password does not meet the complexity requirements."},
    {"DRIVER_USER_PASSWORD_MATCH", "Passwords do not match.", "Passwords do not match."},
    {"DRIVER_USER_INCORRECT_PASSWORD", "The password is incorrect.", "The password is incorrect."},
    {"DRIVER_USER_SECURE_ENCLAVE_LOCKOUT", "The Secure Enclave is unavailable.", "The Secure Enclave is unavailable."},
    {"DRIVER_USER_MISSING_KEY_DATA", "The container key is missing from the Secure Enclave.",
     "The container key is missing from the Secure Enclave."},
    {"DRIVER_USER_PROJECT_DNE", "The required project is not present.", "The required project is not present."},
    {"DRIVER_USER_CONTAINER_DNE", "The quiven container is not present.", "The quiven container is not present."},
    {"DRIVER_USER_CONTAINER_NAME", "Failed to change the container name.", "Failed to change the container name."},
    {"DRIVER_USER_NOT_SUPPORTED",
     "The operation is not supported. Please update the quiven application and system extension.",
     "The operation is not supported."},
    {"DRIVER_USER_DELETE_FAILED", "The container could not be deleted.", "The container could not be deleted."},
    {"DRIVER_USER_ENCODE_FAILED", "The data could not be encoded.", "The data could not be encoded."},
    {"DRIVER_USER_DECODE_FAILED", "The data could not be decoded.", "The data could not be decoded."},
    {"DRIVER_USER_FORMAT_FAILED", "The container could not be formatted.", "The container could not be formatted"},
    {"DRIVER_USER_KEXT_SUCCESS", "quiven system extension is installed.", "quiven system extension is installed"},
    {"DRIVER_USER_KEXT_DNE",
     "The quiven system extension is not installed and the quiven install volume could not be located. Contact "
     "quiven Support for assistance.",
     "The quiven system extension is not installed."},
    {"DRIVER_USER_KEXT_DREL", "The quiven system extension is not installed. Please open the quiven install volume.",
     "The quiven system extension is not installed. Open install volume"},
    {"DRIVER_USER_KEXT_ERROR",
     "The quiven system extension did not load correctly. Contact quiven Support for assistance in resolving this "
     "problem.",
     "There was a problem loading the quiven system extension."},
    {"DRIVER_USER_KEXT_ALLOW", "Please open the desktop's settings and allow the quiven driver.",
     "Open the desktop's settings to allow the quiven driver."},
    {"DRIVER_USER_KEXT_RESTART",
     "Please open the desktop's settings and restart this computer to enable the quiven driver.",
     "This computer needs to be restarted before the quiven system extension can be loaded."},
    {"DRIVER_USER_KEXT_PROBLEM", "There is a problem with the quiven system extension. Reboot your computer to resolve.",
     ""},
    {"DRIVER_MISSING_LBA_FORMATS", "Failed to retrieve device configuration formats.", ""},
}};

// The rows of the two driver-approval cases on macOS 13 and later, whose settings are named
// differently.
constexpr ErrorText kKextLoadAllowVentura = {
    "DRIVER_USER_KEXT_ALLOW_VENTURA",
    "Please open the desktop's settings and allow the quiven driver.",
    "Open the desktop's settings to allow the quiven driver."};
// The English and the translators' comment equal those of the table's row, as they do for the
// allow case above; only the key differs, so code() and the lookup by key are what change on macOS
// 13.
constexpr ErrorText kKextLoadRestartVentura = {
    "DRIVER_USER_KEXT_RESTART_VENTURA",
    "Please open the desktop's settings and restart this computer to enable the quiven driver.",
    "This computer needs to be restarted before the quiven system extension can be loaded."};

// The result refers to a constant with static lifetime, so callers may hold the reference or the
// key without copying.
const ErrorText& textOf(DriverError::Case c, bool macOSOlderThan13)
{
    if (!macOSOlderThan13 && c == DriverError::Case::kextLoadAllow)
        return kKextLoadAllowVentura;
    if (!macOSOlderThan13 && c == DriverError::Case::kextLoadRestart)
        return kKextLoadRestartVentura;
    // The case's number is the row index: driverDNE is 6 and takes the seventh row. A case added
    // to the enum needs its row at the same position, or every later case shows its neighbour's
    // text. caseCount is taken from missingFormats, so that case has to stay last; one placed
    // after it would index past the array.
    return kDriverErrorTexts[static_cast<size_t>(c)];
}

}  // namespace

std::string_view DriverError::code() const { return code(isMacOSOlderThan13()); }

// The view points at a string literal and stays valid after this error is destroyed.
std::string_view DriverError::code(bool macOSOlderThan13) const { return textOf(case_, macOSOlderThan13).key; }

std::string DriverError::localizedDescription() const { return localizedDescription(isMacOSOlderThan13()); }

// The number and order of arguments in each branch must match the "%@" marks of that case's row.
std::string DriverError::localizedDescription(bool macOSOlderThan13) const
{
    const ErrorText& t = textOf(case_, macOSOlderThan13);
    switch (case_) {
    // These rows have one mark, filled with the refused name or, for the reset, the reason. An
    // error built from the bare case passes an empty string here.
    case Case::containerNameLen:
    case Case::containerNameDup:
    case Case::restartResetFailed:
        return t.text({first_});
    case Case::connectionError:
        // Status code type first, then status code: connectionError(7, 9) looks up type 7, code 9.
        // Both are uint8_t, so swapped arguments would still compile.
        return t.text({nvme_status_strerror(sct_, sc_)});
    case Case::restartEjectFailed:
        // The row names the device twice, around the reason: device "A" and reason "busy" are
        // passed as "A", "busy", "A".
        return t.text({first_, second_, first_});
    default:
        // Rows without a mark. A new case with a payload needs its own label above, since falling
        // through to here compiles but drops what it names.
        return t.text();
    }
}

}  // namespace quiven
