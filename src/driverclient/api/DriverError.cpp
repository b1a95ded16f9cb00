#include "driverclient/api/DriverError.h"

#include "driver/nvme_status.h"

#include <array>

namespace quiven {

namespace {

struct DriverErrorText {
    const char* key;
    const char* english;
};

// In the order of the cases.
constexpr std::array<DriverErrorText, 13> kDriverErrorTexts = {{
    {"DRIVER_USER_DRIVER_DNE", "The quiven system extension is not ready."},
    {"DRIVER_USER_DRIVER_OBJ_DNE", "Communication with the quiven system extension failed."},
    {"DRIVER_USER_DEVICE_DNE", "The requested device is not present."},
    {"DRIVER_USER_CONTAINER_DNE", "The quiven container is not present."},
    {"DRIVER_USER_CONTAINER_NAME", "Failed to change the container name."},
    {"DRIVER_USER_DECODE_FAILED", "The data could not be decoded."},
    {"DRIVER_USER_ENCODE_FAILED", "The data could not be encoded."},
    {"DRIVER_USER_FORMAT_FAILED", "The container could not be formatted."},
    {"DRIVER_USER_NOT_SUPPORTED",
     "The operation is not supported. Please update the quiven application and system extension."},
    {"DRIVER_USER_INCORRECT_PASSWORD", "The password is incorrect."},
    {"DRIVER_USER_SECURE_ENCLAVE_LOCKOUT", "The Secure Enclave is unavailable."},
    {"DRIVER_USER_MISSING_KEY_DATA", "The container key is missing from the Secure Enclave."},
    {"DRIVER_USER_CONNECTION_ERROR", "There was a problem connecting to the device: %@"},
}};

}  // namespace

std::string_view DriverError::code() const { return kDriverErrorTexts[static_cast<size_t>(case_)].key; }

std::string DriverError::localizedDescription() const
{
    std::string text = kDriverErrorTexts[static_cast<size_t>(case_)].english;
    if (case_ == Case::connectionError)
        text.replace(text.find("%@"), 2, nvme_status_strerror(sct_, sc_));
    return text;
}

}  // namespace quiven
