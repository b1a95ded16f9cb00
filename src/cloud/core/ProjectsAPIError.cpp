/*
 * Supplies the table behind ProjectsAPIError; entries must stand in Case order, because
 * ServerAPIError indexes by case.
 */
#include "cloud/core/ProjectsAPIError.h"

#include <array>

#include "cloud/core/AccessDeniedEntry.h"

namespace quiven {

std::span<const ServerErrorEntry> ProjectsAPIErrorTable::entries()
{
    static constexpr std::array<ServerErrorEntry, 1> kEntries = {kDevicesAccessDenied};
    return kEntries;
}

}  // namespace quiven
