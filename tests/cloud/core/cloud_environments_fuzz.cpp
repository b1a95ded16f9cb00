// Any bytes as an environment table: the reader gives a table or an error naming the entry,
// and a table it gives holds only addresses and client ids that pass its own rules.
#include "cloud/core/CloudEnvironments.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using quiven::NetworkEnvironment;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto table = quiven::CloudEnvironments::parse(text, "/nonexistent");
    if (!table) {
        if (table.error().describe().empty())
            std::abort();
        return 0;
    }
    for (NetworkEnvironment environment : {NetworkEnvironment::development, NetworkEnvironment::beta,
                                           NetworkEnvironment::official, NetworkEnvironment::internal}) {
        const auto& entry = (*table)[environment];
        if (!entry.baseURL.ends_with('/') || !entry.authURL.ends_with('/') || !entry.authUtilURL.ends_with('/') ||
            entry.clientId.size() != 36)
            std::abort();
    }
    return 0;
}
