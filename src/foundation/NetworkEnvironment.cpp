/*
 * Gives each environment its launch option text; a value outside the four cases falls past the
 * switch to "official".
 */
#include "foundation/NetworkEnvironment.h"

namespace quiven {

std::string_view name(NetworkEnvironment environment)
{
    switch (environment) {
    case NetworkEnvironment::development: return "development";
    case NetworkEnvironment::beta: return "beta";
    case NetworkEnvironment::official: return "official";
    case NetworkEnvironment::internal: return "internal";
    }
    return "official";
}

}  // namespace quiven
