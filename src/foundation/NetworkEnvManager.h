// The cloud environment this process talks to, chosen once at start from the launch option
// "cloud" (official unless the option names another environment exactly).
#pragma once

#include "foundation/NetworkEnvironment.h"

#include <optional>
#include <string_view>

namespace quiven {

struct NetworkEnvManager {
    NetworkEnvironment env;

    // Holds the given environment; without one, the one the launch option names.
    explicit NetworkEnvManager(std::optional<NetworkEnvironment> env = std::nullopt);

    // Made on first access from the launch options of Preferences::shared(), then fixed.
    static const NetworkEnvManager& shared();

    // The environment a launch option text names, compared exactly: "development", "internal",
    // "beta" and "official"; any other text, the empty one included, gives official.
    static NetworkEnvironment environment(std::string_view launchOption);
};

}  // namespace quiven
