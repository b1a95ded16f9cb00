// The app-group identifier under which the three programs share their preferences suite and
// their agent connection.
#pragma once

#include <string>

namespace quiven {

struct QuivenAppGroups {
    // TeamIDPrefix of the main bundle's Info followed directly by "group.com.quiven"; computed on
    // first use and kept for the life of the process.
    static const std::string& common();
};

}  // namespace quiven
