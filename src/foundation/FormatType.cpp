/*
 * Builds the list of file-system choices once, pairing each fixed identifier with its localised
 * name; the names therefore keep the wording found at the first call.
 */
#include "foundation/FormatType.h"

#include "foundation/L10n.h"
#include "platform/oslog/Immortal.h"

namespace quiven {

const std::vector<FormatType>& formatTypes()
{
    static const platform::oslog::Immortal<std::vector<FormatType>> types(std::vector<FormatType>{
        {"apfsi", L10n::text("FORMAT_APFSI", "APFS", "")},
        {"apfsx", L10n::text("FORMAT_APFSX", "APFS (Case-sensitive)", "")},
        {"exfat", L10n::text("FORMAT_EXFAT", "ExFAT", "")},
        {"raw", L10n::text("FORMAT_RAW", "Raw", "")},
    });
    return *types;
}

}  // namespace quiven
