// The errors of the firmware catalogue, by the service's error names.
#pragma once

#include <span>

#include "cloud/core/ServerAPIError.h"

namespace quiven {

struct FirmwareAPIErrorTable {
    // Kept in the order of the rows in entries(): downloadDisabled has the value 6, and the
    // seventh row is "FirmwareDownloadUnvailableError". A new case goes in at the same position as
    // its row.
    enum class Case {
        versionType,
        downloadFailed,
        saveFailed,
        accessDenied,
        unknownBuildAttr,
        imageDNE,
        downloadDisabled,
        retryUpload,
        retryDownload,
        invalidFilename,
        invalidExtraMetadata,
        tagAndStability,
        invalidResourceTarget,
        invalidSubjectTarget,
        aclDNE,
        invalidArchive,
        invalidMetadata,
        invalidSignature,
        invalidVersion,
    };
    static std::span<const ServerErrorEntry> entries();
};

using FirmwareAPIError = ServerAPIError<FirmwareAPIErrorTable>;

}  // namespace quiven
