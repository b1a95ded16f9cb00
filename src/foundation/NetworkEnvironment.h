// The cloud environments of the maker's service, compared by case.
#pragma once

#include <string_view>

namespace quiven {

enum class NetworkEnvironment { development, beta, official, internal };

// "development", "beta", "official", "internal": the texts the launch option "cloud" takes.
std::string_view name(NetworkEnvironment environment);

}  // namespace quiven
