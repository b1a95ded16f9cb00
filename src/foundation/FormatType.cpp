#include "foundation/FormatType.h"

#include "foundation/L10n.h"

namespace quiven {

const std::vector<FormatType>& formatTypes()
{
    static const std::vector<FormatType> types = {
        {"apfsi", L10n::text("FORMAT_APFSI", "APFS", "")},
        {"apfsx", L10n::text("FORMAT_APFSX", "APFS (Case-sensitive)", "")},
        {"exfat", L10n::text("FORMAT_EXFAT", "ExFAT", "")},
        {"raw", L10n::text("FORMAT_RAW", "Raw", "")},
    };
    return types;
}

}  // namespace quiven
