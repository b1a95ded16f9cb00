/*
 * Looks up an error's key and English text in one table, with the value of the DriverError::Case
 * as the index. A new case therefore needs its row at the same position: a misplaced row gives
 * wrong texts without a compile error, and a case beyond the last row would read past the end.
 */
#include "driverclient/api/DriverError.h"

#include "driver/nvme_status.h"
#include "driverclient/api/ErrorText.h"

#include <array>

namespace quiven {

namespace {

// In the order of the cases.
constexpr std::array<ErrorText, 13> kDriverErrorTexts = {{
    {"DRIVER_USER_DRIVER_DNE", "The quiven system extension is not ready.", "driver not ready"},
    {"DRIVER_USER_DRIVER_OBJ_DNE", "Communication with the quiven system extension failed.", "no driver object"},
    {"DRIVER_USER_DEVICE_DNE", "The requested device is not present.", "no such device"},
    {"DRIVER_USER_CONTAINER_DNE", "The quiven container is not present.", "no such container"},
    {"DRIVER_USER_CONTAINER_NAME", "Failed to change the container name.", "container rename failed"},
    {"DRIVER_USER_DECODE_FAILED", "The data could not be decoded.", "decoding failed"},
    {"DRIVER_USER_ENCODE_FAILED", "The data could not be encoded.", "encoding failed"},
    {"DRIVER_USER_FORMAT_FAILED", "The container could not be formatted.", "format failed"},
    {"DRIVER_USER_NOT_SUPPORTED",
     "The operation is not supported. Please update the quiven application and system extension.",
     "operation needs a newer driver"},
    {"DRIVER_USER_INCORRECT_PASSWORD", "The password is incorrect.", "wrong password"},
    {"DRIVER_USER_SECURE_ENCLAVE_LOCKOUT", "The Secure Enclave is unavailable.", "secure enclave unavailable"},
    {"DRIVER_USER_MISSING_KEY_DATA", "The container key is missing from the Secure Enclave.", "container key missing"},
    {"DRIVER_USER_CONNECTION_ERROR", "There was a problem connecting to the device: %@",
     "the device refused a command; the reason follows"},
}};

}  // namespace

// deviceDNE has the value 2 and so gets the third row, DRIVER_USER_DEVICE_DNE.
std::string_view DriverError::code() const { return kDriverErrorTexts[static_cast<size_t>(case_)].key; }

std::string DriverError::localizedDescription() const
{
    const ErrorText& t = kDriverErrorTexts[static_cast<size_t>(case_)];
    // Of the texts, the connection error's alone has a place for an argument, %@, which takes the
    // words for the status; the other cases use their text as it is.
    return case_ == Case::connectionError ? t.text({nvme_status_strerror(sct_, sc_)}) : t.text();
}

}  // namespace quiven
