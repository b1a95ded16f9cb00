/*
 * Supplies the fixed table that ties each device service error name to an upper-case key and an
 * English message.
 */
#include "cloud/core/DeviceAPIError.h"

#include <array>

#include "cloud/core/AccessDeniedEntry.h"

namespace quiven {

std::span<const ServerErrorEntry> DeviceAPIErrorTable::entries()
{
    // Rows stand in the order of Case, and static storage keeps the returned span valid after the
    // call.
    static constexpr std::array<ServerErrorEntry, 6> kEntries = {{
        kDevicesAccessDenied,
        {"InvalidRFC3339TimestampError", "DEVICES_INVALID_RFC3339_TS",
         "Not a valid RFC3339 timestamp. Must be in format YYYY-MM-DDTHH:MM:SS[.sss]Z (ex. "
         "2020-06-03T00:00:01-07:00)."},
        {"TooManyEventsSubmittedError", "DEVICES_TOO_MANY_EVENTS_SUBMITTED", "Too many events submitted in one call."},
        {"DeviceDNEError", "DEVICE_DNE_ERROR", "The requested device doesn't exist."},
        {"RetryableBlobUploadError", "RETRYABLE_BLOB_UPLOAD_ERROR",
         "Error occured during data upload. The error is non-fatal and the request can be retried."},
        {"UnrecoverableBlobUploadError", "UNRECOVERABLE_ERROR", "An unrecoverable error occurred during data upload."},
    }};
    // Only the count is compared, 6 against 5 + 1, so two swapped rows would still compile.
    static_assert(kEntries.size() == size_t(Case::unrecoverableBlobUpload) + 1);
    return kEntries;
}

}  // namespace quiven
