// The usage table's column identifiers and the identifiers its cell views are reused under. The
// storyboard's table has the first nine columns; the device-name column exists only while All
// Containers is shown.
#pragma once

#include <optional>
#include <string_view>

namespace quiven::usage {

enum class ColumnIdentifier { colorCol, containerCol, sizeCol, protectionCol, typeCol, idCol, hostCol, shareCol, actionCol, deviceNameCol };
enum class CellIdentifier { colorCell, containerCell, sizeCell, protectionCell, typeCell, idCell, hostCell, shareCell, actionCell, deviceNameCell };

inline constexpr ColumnIdentifier kAllColumns[] = {
    ColumnIdentifier::colorCol, ColumnIdentifier::containerCol, ColumnIdentifier::sizeCol,
    ColumnIdentifier::protectionCol, ColumnIdentifier::typeCol, ColumnIdentifier::idCol,
    ColumnIdentifier::hostCol, ColumnIdentifier::shareCol, ColumnIdentifier::actionCol,
    ColumnIdentifier::deviceNameCol};

constexpr std::string_view rawValue(ColumnIdentifier c)
{
    constexpr std::string_view names[] = {"UsageColorColumn",      "UsageContainerColumn", "UsageSizeColumn",
                                          "UsageProtectionColumn", "UsageTypeColumn",      "UsageDiskIDColumn",
                                          "UsageHostNameColumn",   "UsageShareColumn",     "UsageActionColumn",
                                          "UsageDeviceNameColumn"};
    return names[static_cast<int>(c)];
}

constexpr std::string_view rawValue(CellIdentifier c)
{
    constexpr std::string_view names[] = {"UsageColorColumnCell",      "UsageContainerColumnCell", "UsageSizeColumnCell",
                                          "UsageProtectionColumnCell", "UsageTypeColumnCell",      "UsageDiskIDColumnCell",
                                          "UsageHostNameColumnCell",   "UsageShareColumnCell",     "UsageActionColumnCell",
                                          "UsageDeviceNameColumnCell"};
    return names[static_cast<int>(c)];
}

// The cell identifier of a column's cells.
constexpr CellIdentifier cellIdentifier(ColumnIdentifier c) { return static_cast<CellIdentifier>(static_cast<int>(c)); }

// None for a text that is no raw value.
constexpr std::optional<ColumnIdentifier> columnIdentifier(std::string_view raw)
{
    for (ColumnIdentifier c : kAllColumns)
        if (rawValue(c) == raw)
            return c;
    return std::nullopt;
}
constexpr std::optional<CellIdentifier> cellIdentifier(std::string_view raw)
{
    for (ColumnIdentifier c : kAllColumns)
        if (rawValue(cellIdentifier(c)) == raw)
            return cellIdentifier(c);
    return std::nullopt;
}

}  // namespace quiven::usage
