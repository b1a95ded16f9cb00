// The errors of the device and telemetry services, by the service's error names.
#pragma once

#include <span>

#include "cloud/core/ServerAPIError.h"

namespace quiven {

struct DeviceAPIErrorTable {
    enum class Case {
        accessDenied,
        invalidRFC3339Timestamp,
        tooManyEventsSubmitted,
        deviceDNE,
        retryableBlobUpload,
        unrecoverableBlobUpload,
    };
    static std::span<const ServerErrorEntry> entries();
};

using DeviceAPIError = ServerAPIError<DeviceAPIErrorTable>;

}  // namespace quiven
