// The errors of the project services, by the service's error names.
#pragma once

#include <span>

#include "cloud/core/ServerAPIError.h"

namespace quiven {

struct ProjectsAPIErrorTable {
    enum class Case { accessDenied };
    static std::span<const ServerErrorEntry> entries();
};

using ProjectsAPIError = ServerAPIError<ProjectsAPIErrorTable>;

}  // namespace quiven
