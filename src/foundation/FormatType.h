// The file-system choices offered for a new container.
#pragma once

#include <string>
#include <vector>

namespace quiven {

struct FormatType {
    std::string type;  // the identifier passed to formatting: "apfsi", "apfsx", "exfat", "raw"
    std::string name;  // the localised text shown

    bool operator==(const FormatType&) const = default;
};

// "APFS", "APFS (Case-sensitive)", "ExFAT" and "Raw" (keys "FORMAT_APFSI" ... "FORMAT_RAW"), in
// that order; made on first use.
const std::vector<FormatType>& formatTypes();

}  // namespace quiven
