/*
 * Converts grid numbers and grid file names into label states, and states into titles. Both
 * conversions into a state check for 0 to 3 before the cast, so a number outside the enum comes
 * back as none.
 */
#include "label/service/EPDGridID.h"

#include "label/service/DottedPieces.h"

#include <string_view>
#include <vector>

namespace quiven {

std::optional<EPDGridID> epdGridID(uint32_t rawValue)
{
    if (rawValue > 3)
        return std::nullopt;
    return static_cast<EPDGridID>(rawValue);
}

const std::array<EPDGridID, 4>& allEPDGridIDs()
{
    static constexpr std::array<EPDGridID, 4> all{EPDGridID::idle, EPDGridID::lock, EPDGridID::busy, EPDGridID::lost};
    return all;
}

std::string_view title(EPDGridID id)
{
    switch (id) {
    case EPDGridID::idle:
        return "Ejected";
    case EPDGridID::lock:
        return "Locked";
    case EPDGridID::busy:
        return "Active";
    case EPDGridID::lost:
        return "Lost";
    }
    return "";
}

std::optional<EPDGridID> epdGridIDFromFileName(std::string_view fileName)
{
    // Empty pieces are dropped, so "a..2.json" still gives three and means busy, while
    // "a.b.2.json" gives four and is refused.
    const std::vector<std::string_view> pieces = dottedPieces(fileName);
    if (pieces.size() != 3)
        return std::nullopt;
    const std::string_view middle = pieces[1];
    if (middle.size() != 1 || middle[0] < '0' || middle[0] > '3')
        return std::nullopt;
    return static_cast<EPDGridID>(middle[0] - '0');
}

}  // namespace quiven
